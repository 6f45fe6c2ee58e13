/*
 * Works out the user's home, configuration and cache folders from a process environment; each has
 * an overload that reads the system environment. A variable counts only when it is non-empty and
 * absolute, and is then cleaned. The config and cache folders fall back to the home folder plus a
 * fixed suffix. The home folder falls back to the password database, then to the root folder.
 */
#include "platform/userfolders.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

QString accountHome()
{
    // Without $HOME the password database still knows where the user lives.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, so 16384 bytes is used instead.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // When no entry matches, getpwuid_r returns 0 and leaves found null. A relative pw_dir is
    // refused just as a relative $HOME is.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && QDir::isAbsolutePath(QString::fromLocal8Bit(found->pw_dir)))
        return QDir::cleanPath(QString::fromLocal8Bit(found->pw_dir));
    return QDir::rootPath();
}

// The XDG base-directory rule: a relative value is invalid and must be ignored.
QString xdgFolder(const QProcessEnvironment &environment, const QString &variable, const QString &fallback)
{
    const QString value = environment.value(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // For example, XDG_CACHE_HOME="cache" with HOME="/" gives cleanPath("//.cache"), which is
    // "/.cache".
    return QDir::cleanPath(UserFolders::home(environment) + fallback);
}

}

namespace UserFolders {

QString home(const QProcessEnvironment &environment)
{
    const QString value = environment.value(QStringLiteral("HOME"));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return accountHome();
}

QString home()
{
    return home(QProcessEnvironment::systemEnvironment());
}

QString config(const QProcessEnvironment &environment)
{
    return xdgFolder(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"));
}

QString config()
{
    return config(QProcessEnvironment::systemEnvironment());
}

QString caches(const QProcessEnvironment &environment)
{
    return xdgFolder(environment, QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/.cache"));
}

QString caches()
{
    return caches(QProcessEnvironment::systemEnvironment());
}

}
