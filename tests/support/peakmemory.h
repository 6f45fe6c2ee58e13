#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

/**
 * @brief A process's peak resident memory (VmHWM), for bound checks on memory growth.
 *
 * `reset` starts a new peak at the current resident size, so `peakKiB` afterwards is the
 * highest the process reached since. `pid` 0 is this process.
 */
namespace PeakMemory {

inline QString procFile(qint64 pid, const char *name)
{
    return (pid == 0 ? QStringLiteral("/proc/self/") : QStringLiteral("/proc/%1/").arg(pid)) + QLatin1String(name);
}

/// False when the kernel does not let the peak be reset.
inline bool reset(qint64 pid = 0)
{
    QFile file(procFile(pid, "clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

inline std::optional<qint64> field(qint64 pid, const QByteArray &name)
{
    QFile file(procFile(pid, "status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return std::nullopt;
}

inline std::optional<qint64> peakKiB(qint64 pid = 0) { return field(pid, "VmHWM"); }
inline std::optional<qint64> residentKiB(qint64 pid = 0) { return field(pid, "VmRSS"); }

}
