#include "hub/views/launchaction.h"

namespace {

// The frame owns the operation (and so everything it captured) until the task ends.
QCoro::Task<> runToEnd(ActionOperation operation)
{
    try {
        co_await operation();
    } catch (...) {
        // Nobody awaits this task: an escaping exception would be lost silently anyway, and
        // the stores have already reported whatever they could.
    }
}

} // namespace

bool launchAction(ActionOperation operation)
{
    if (!operation)
        return false;
    // Dropped at once: a started task keeps running and frees itself when it ends.
    runToEnd(std::move(operation));
    return true;
}
