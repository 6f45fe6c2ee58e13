#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Header-only so that the stand-in tools, which link only Qt Core and libcrypto, use the same
// rule as the hub.
namespace PathOwnership {

/**
 * @brief Why a user other than root (or `alsoTrusted`) could change what `path` names; none
 * when nobody else can.
 *
 * The path itself and every folder above it must be owned by root or `alsoTrusted` and be
 * writable by neither group nor others; a folder above may be writable by others only when
 * it is sticky (like /tmp), since then others cannot replace what they do not own. When the
 * path passes through a symbolic link, the path it resolves to must pass too.
 */
[[nodiscard]] inline std::optional<QString> unsafeReason(const QString &path, uid_t alsoTrusted = 0)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("%1 is not an absolute path.").arg(path);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix = QStringLiteral("/");
    bool throughLink = false;
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            prefix = (i == 0 ? QString() : prefix) + QLatin1Char('/') + parts[i];
        struct stat st = {};
        if (::lstat(prefix.toLocal8Bit().constData(), &st) != 0)
            return QStringLiteral("%1 cannot be checked: %2.").arg(prefix, QString::fromLocal8Bit(strerror(errno)));
        if (st.st_uid != 0 && st.st_uid != alsoTrusted)
            return QStringLiteral("%1 is owned by a user other than root.").arg(prefix);
        if (S_ISLNK(st.st_mode)) {
            throughLink = true;
            continue;
        }
        const bool last = i == parts.size() - 1;
        const bool othersMayWrite = st.st_mode & (S_IWGRP | S_IWOTH);
        if (othersMayWrite && (last || !S_ISDIR(st.st_mode) || !(st.st_mode & S_ISVTX)))
            return QStringLiteral("%1 can be changed by users other than root.").arg(prefix);
    }
    if (!throughLink)
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(path.toLocal8Bit().constData(), resolved))
        return QStringLiteral("%1 cannot be resolved: %2.").arg(path, QString::fromLocal8Bit(strerror(errno)));
    const QString canonical = QString::fromLocal8Bit(resolved);
    if (canonical == path)
        return std::nullopt;
    return unsafeReason(canonical, alsoTrusted);
}

}
