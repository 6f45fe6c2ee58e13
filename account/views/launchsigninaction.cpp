#include "account/views/launchsigninaction.h"

namespace {

// The frame keeps the action, and with it everything it captured, until the task ends.
QCoro::Task<> runToEnd(SignInAction action)
{
    try {
        auto task = action();
        co_await task;
    } catch (...) {
        // The store reports every outcome through its state; nothing is left to tell.
    }
}

}

void launchSignInAction(SignInAction action)
{
    if (!action)
        return;
    runToEnd(std::move(action));
}
