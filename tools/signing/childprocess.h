#pragma once

#include "tools/signing/checked.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

/**
 * @brief Runs a helper program (mksquashfs, unsquashfs, systemctl) by absolute path.
 *
 * The child gets a fixed minimal environment (plus `extraEnvironment`), /dev/null as input and
 * one pipe for both outputs, which is read to its end while the child runs.
 */
namespace ChildProcess {
/// How much of the output is kept.
inline constexpr qsizetype outputLimit = 1 << 20;

struct Result {
    int exitStatus = -1; ///< the exit status, or -1 when a signal ended the child
    QByteArray output;   ///< the first mebibyte of the combined output
    /// The first non-empty line of the output, for one-line reasons.
    [[nodiscard]] QString firstLine() const;
};

/// Asked while the child runs (at least every few milliseconds) whether it may go on.
using KeepGoing = std::function<bool()>;

/**
 * @brief Runs `program` to its end. When `keepGoing` says no, the child is killed and reaped
 * before this returns, and the failure says it was stopped.
 */
[[nodiscard]] Checked<Result> run(const QString &program, const QStringList &arguments,
                                  const QStringList &extraEnvironment = {}, const KeepGoing &keepGoing = {});
}
