#pragma once

#include "hub/install/hubresult.h"

#include <QByteArray>
#include <QString>

/// Size of the pieces a file is hashed in, so that memory use does not grow with the file.
inline constexpr qint64 digestChunkSize = 1024 * 1024;

/// The digest as lower-case hexadecimal text, two digits per byte, no separators.
[[nodiscard]] QString hexString(const QByteArray &digest);

/**
 * @brief The SHA-256 of the whole file at `path` as lower-case hexadecimal text, or why the
 * file could not be read.
 *
 * Blocking; touches no shared state, so it may run on any thread (never the main one).
 */
[[nodiscard]] HubResult<QString> sha256OfFile(const QString &path);
