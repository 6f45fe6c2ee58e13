#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

/// A figure of the kernel's record of a process (`/proc/PID/status`), in KiB; -1 when unreadable.
/// `field` names it with its colon, e.g. "VmHWM:" (peak resident memory) or "VmRSS:".
/// Header-only, so that programs that link nothing of the project can use it too.
inline qint64 processStatusKiB(const char *field, qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
