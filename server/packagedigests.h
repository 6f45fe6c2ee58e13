#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

/**
 * @brief SHA-256 and size of package files, remembered while a file stays unchanged.
 *
 * Hashing reads 1 MiB at a time, so a package of any size costs the same memory. A file that
 * changes size or modification time is hashed again.
 */
class PackageDigests
{
public:
    struct Digest {
        QString sha256; ///< 64 lower-case hexadecimal digits
        qint64 size = 0;
    };

    /// The file's digest, or none with `error` set when it cannot be read.
    [[nodiscard]] std::optional<Digest> digest(const QString &path, QString *error = nullptr);

private:
    struct Entry {
        qint64 size = 0;
        QDateTime modified;
        QString sha256;
    };
    std::mutex m_mutex;
    QHash<QString, Entry> m_cache;
};
