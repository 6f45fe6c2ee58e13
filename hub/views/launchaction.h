#pragma once

#include <QCoroTask>

#include <functional>

/// An asynchronous operation started by a button; it holds whatever it needs to run.
using ActionOperation = std::function<QCoro::Task<>()>;

/**
 * @brief Starts `operation` on the main thread and returns at once; false when there is no
 * operation, which starts nothing.
 *
 * The button that called it never waits for the operation and cannot cancel it: the task runs
 * to its end even when the view that started it goes away, and several may be in flight at
 * once. The operation reports its outcome through the stores; an exception it throws is
 * caught and dropped here, so it can never escape an unawaited task. Capture stores by
 * `QPointer` and check them: the task may outlive them.
 */
bool launchAction(ActionOperation operation);
