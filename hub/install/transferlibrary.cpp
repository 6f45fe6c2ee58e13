/*
 * Loads the transfer library on the first transfer, checks its exported entry and version, and
 * forwards each transfer to it. The result of that load lives in a function-local static, so
 * loading happens once per process and a failed load is never retried: every later transfer fails
 * with the same stored reason.
 */
#include "hub/install/transferlibrary.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace {

// Exactly one of entry and error is set.
struct Loaded {
    const TransferLibrary::Entry *entry = nullptr;
    QString error;
};

Loaded load()
{
    const QByteArray path = QFile::encodeName(TransferLibrary::path());
    // Kept loaded for the process's life: transfers may run on any thread at any time.
    void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, QString::fromLocal8Bit(::dlerror())};
    using EntryFunction = const TransferLibrary::Entry *(*)();
    const auto entryFunction = reinterpret_cast<EntryFunction>(::dlsym(handle, "corvane_transfer_entry"));
    const TransferLibrary::Entry *entry = entryFunction ? entryFunction() : nullptr;
    // A missing symbol, a null entry, a different version or a null run pointer all fail the same
    // way.
    if (!entry || entry->version != TransferLibrary::version || !entry->run)
        return {nullptr, QStringLiteral("%1 is not this version's transfer library").arg(TransferLibrary::path())};
    return {entry, {}};
}

}

QString TransferLibrary::path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvane-hub/libcorvane-transfer.so");
}

HttpsFileTransfer::Outcome TransferLibrary::run(const QUrl &url, int fd, const QByteArray &anchorsPem,
                                                const HttpsFileTransfer::Limits &limits, const std::atomic<bool> &stop,
                                                const HttpsFileTransfer::Progress &progress)
{
    // Loaded once, by whichever transfer comes first; the others wait for it.
    static const Loaded library = load();
    // A default Outcome is returned with only its error set.
    if (!library.entry) {
        HttpsFileTransfer::Outcome outcome;
        outcome.error = QStringLiteral("The download library could not be loaded: %1").arg(library.error);
        return outcome;
    }
    return library.entry->run(url, fd, anchorsPem, limits, stop, progress);
}
