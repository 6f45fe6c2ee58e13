#pragma once

#include <QString>

/// Where the build put things, for tests that start programs of the project.
namespace TestPaths {
inline QString sourceDir() { return QStringLiteral(CORVANE_SOURCE_DIR); }
inline QString binaryDir() { return QStringLiteral(CORVANE_BINARY_DIR); }
/// An executable of the project, by name.
inline QString program(const QString &name) { return binaryDir() + QStringLiteral("/bin/") + name; }
}
