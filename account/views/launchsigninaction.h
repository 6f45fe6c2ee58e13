#pragma once

#include <QCoroTask>

#include <functional>

/// An asynchronous action of the sign-in view; it holds copies of whatever it needs.
using SignInAction = std::function<QCoro::Task<>()>;

/**
 * @brief Starts `action` as a new task on the main thread and drops it at once.
 *
 * Nobody awaits or cancels the task: pressing Return and the button quickly starts two, and
 * the account store's busy rule keeps the sign-in steps from overlapping. The action lives
 * until its task ends; an exception it throws is dropped here rather than lost unnoticed in
 * an unawaited task.
 */
void launchSignInAction(SignInAction action);
