#pragma once

#include <QString>
#include <QtGlobal>

/// Writes `size` random bytes to `path`, so that nothing made from the file (an image, a
/// package) comes out smaller than its content. False where the file cannot be written.
[[nodiscard]] bool writeNoise(const QString &path, qint64 size);
