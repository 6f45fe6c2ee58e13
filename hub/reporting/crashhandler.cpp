#include "hub/reporting/crashhandler.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace {

// A text the signal handler may read while the main thread replaces it: writers fill the
// buffer not in use, then publish it with one atomic store.
template<size_t Size>
class SignalSafeText
{
public:
    void set(const QByteArray &text)
    {
        const int next = 1 - m_current.load();
        const size_t length = std::min(size_t(text.size()), Size - 1);
        std::memcpy(m_buffers[next], text.constData(), length);
        m_buffers[next][length] = '\0';
        m_current.store(next);
    }
    [[nodiscard]] const char *get() const { return m_buffers[m_current.load()]; }

private:
    char m_buffers[2][Size] = {};
    std::atomic<int> m_current{0};
};

SignalSafeText<PATH_MAX> folder;
SignalSafeText<512> release;
SignalSafeText<512> user;
std::atomic<bool> installed{false};

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A stack overflow leaves no stack for the handler: it runs on its own.
alignas(16) char alternateStack[64 * 1024];

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

// Decimal digits of `value` into `out` (at least 21 bytes); returns the length.
size_t formatNumber(long long value, char *out)
{
    char digits[24];
    size_t count = 0;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    size_t length = 0;
    if (negative)
        out[length++] = '-';
    while (count > 0)
        out[length++] = digits[--count];
    out[length] = '\0';
    return length;
}

void onFatalSignal(int signal)
{
    char number[24];
    char path[PATH_MAX + 64];
    size_t length = 0;
    auto append = [&](const char *text) {
        const size_t n = std::min(std::strlen(text), sizeof path - 1 - length);
        std::memcpy(path + length, text, n);
        length += n;
        path[length] = '\0';
    };
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);

    append(folder.get());
    append("/crash-");
    formatNumber(now.tv_sec, number);
    append(number);
    append("-");
    formatNumber(::getpid(), number);
    append(number);
    append(".crash");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "corvane-crash 1\nsignal ");
        writeAll(fd, number, formatNumber(signal, number));
        writeText(fd, "\ntime ");
        writeAll(fd, number, formatNumber(now.tv_sec, number));
        writeText(fd, "\nrelease ");
        writeText(fd, release.get());
        writeText(fd, "\nuser ");
        writeText(fd, user.get());
        writeText(fd, "\nbacktrace\n");
        void *frames[64];
        const int depth = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, depth, fd);
        ::close(fd);
    }
    // The handler was reset on entry: the signal now takes its default course (a core dump).
    ::raise(signal);
}

// One line of plain text: a value can never start a line of its own in the report.
QByteArray singleLine(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    for (char &c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return bytes;
}

}

namespace CrashHandler {

QString install(const QString &target)
{
    if (!QDir().mkpath(target))
        return QStringLiteral("The crash report folder %1 cannot be created.").arg(target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray encoded = QFile::encodeName(QDir(target).absolutePath());
    if (size_t(encoded.size()) >= PATH_MAX - 64)
        return QStringLiteral("The crash report folder's path is too long.");
    folder.set(encoded);
    if (installed.exchange(true))
        return {};

    // backtrace() loads its unwinder on first use, which may allocate: never in the handler.
    void *warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    return {};
}

bool isInstalled()
{
    return installed.load();
}

void setRelease(const QString &text)
{
    release.set(singleLine(text));
}

void setUser(const QString &accountId)
{
    user.set(singleLine(accountId));
}

}
