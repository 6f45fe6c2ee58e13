#pragma once

// Mounts for tests that run under tests/support/with-private-mounts: made in the test's own
// mount namespace, so that the machine and other tests never see them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>
#include <unistd.h>

// Why this test cannot mount file systems of its own; none when it can.
inline std::optional<QString> noPrivateMounts()
{
    if (::geteuid() != 0)
        return QStringLiteral("mounting a file system needs root, and this suite does not run as root (CI does)");
    if (!qEnvironmentVariableIsSet("CORVANE_PRIVATE_MOUNTS"))
        return QStringLiteral("no private mount namespace: run this test through ctest, which starts it under "
                              "tests/support/with-private-mounts, so that its mounts never reach the machine");
    return std::nullopt;
}

// A mount in this test's private namespace, undone when it goes.
class ScopedMount
{
public:
    ScopedMount(const QString &source, const QString &target, const char *type, unsigned long flags, const char *options = nullptr)
        : m_target(QFile::encodeName(target))
    {
        if (::mount(QFile::encodeName(source).constData(), m_target.constData(), type, flags, options) != 0)
            m_error = QStringLiteral("%1 cannot be mounted on %2: %3").arg(source, target, QString::fromLocal8Bit(::strerror(errno)));
    }
    /// Takes over a mount made otherwise (by a FUSE program), or the reason it was not made.
    ScopedMount(const QString &target, QString error) : m_target(QFile::encodeName(target)), m_error(std::move(error)) {}
    ~ScopedMount()
    {
        if (m_error.isEmpty())
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    [[nodiscard]] const QString &error() const { return m_error; }

private:
    QByteArray m_target;
    QString m_error;
};
