/*
 * Gates progress fractions by the time since the last passed one, and holds the newest held-back
 * fraction for takePending.
 */
#include "hub/install/progressthrottle.h"

#include <utility>

std::optional<double> ProgressThrottle::offer(double fraction, Clock::time_point now)
{
    // The first offer always passes.
    if (fraction < 1 && m_lastPassed && now - *m_lastPassed < m_interval) {
        m_pending = fraction;
        return std::nullopt;
    }
    m_lastPassed = now;
    m_pending.reset();
    return fraction;
}

std::optional<double> ProgressThrottle::takePending()
{
    return std::exchange(m_pending, std::nullopt);
}
