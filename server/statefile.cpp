/*
 * Loads and saves the account directory and the script store as one versioned JSON object. load
 * decodes inside JsonDecoder::decode, so any failure becomes a single message, and creates the
 * file when it is absent. save snapshots both stores under its own mutex, writes the bytes to a
 * fresh temporary file, syncs it, renames it over the old file and syncs the folder.
 */
#include "statefile.h"

#include "accountdirectory.h"
#include "scriptstore.h"
#include "platform/jsondecoder.h"
#include "platform/linux/posixio.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A file holding any other version is refused by load.
constexpr int formatVersion = 1;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}


}

std::optional<QString> StateFile::load()
{
    QFile file(m_path);
    if (!file.exists()) {
        // Written now, so that a folder it cannot be written to shows at start, not at sign-in.
        return save();
    }
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the state file %1: %2").arg(m_path, file.errorString());
    const QByteArray bytes = file.readAll();
    // decode<bool> turns any DecodingError thrown inside, including the version failure raised by
    // fail, into restored.error.
    auto restored = JsonDecoder::decode<bool>([&] {
        using namespace JsonDecoder;
        const QJsonObject state = object(parse(bytes));
        if (int64(required(state, QStringLiteral("version")), QStringLiteral("version")) != formatVersion)
            fail(DecodingError::Kind::DataCorrupted, QStringLiteral("version"), QStringLiteral("expected %1").arg(formatVersion));
        m_directory.restore(state);
        m_scripts.restore(object(required(state, QStringLiteral("scripts")), QStringLiteral("scripts")));
        return true;
    });
    if (!restored)
        return QStringLiteral("The state file %1 is not valid (%2); move it away to start afresh.").arg(m_path, restored.error.description());
    return std::nullopt;
}

std::optional<QString> StateFile::save()
{
    std::lock_guard lock(m_mutex);
    // Taken under the file's lock: a later save always holds every change made before it began.
    QJsonObject state = m_directory.toJson();
    state.insert(QStringLiteral("version"), formatVersion);
    state.insert(QStringLiteral("scripts"), m_scripts.toJson());
    const QByteArray bytes = QJsonDocument(state).toJson(QJsonDocument::Compact);

    const QFileInfo info(m_path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // The random hex suffix plus the O_EXCL and O_NOFOLLOW open make the write go to a newly
    // created file, never an existing one or a symbolic link; mode 0600 keeps it owner-only, and
    // placing it in the same folder lets rename replace the target in one step.
    const QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-")
                                                   + QString::number(QRandomGenerator::system()->generate64(), 16));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("Cannot write the state file %1: %2").arg(m_path, systemError());
    const bool written = PosixIo::writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is captured before close, which could overwrite it.
    const QString writeError = systemError();
    ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0) {
        // When writing failed, its saved error is reported; otherwise errno comes from rename.
        const QString error = written ? systemError() : writeError;
        ::unlink(temporary.constData());
        return QStringLiteral("Cannot write the state file %1: %2").arg(m_path, error);
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // new file is already in place.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return std::nullopt;
}
