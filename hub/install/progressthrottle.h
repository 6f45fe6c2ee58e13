#pragma once

#include <chrono>
#include <optional>

/**
 * @brief Thins a stream of progress fractions to at most one per interval, never losing the
 * last one.
 *
 * A fraction of 1 or more (the end) always passes. One that comes too soon is kept, and
 * `takePending` gives it once the stream ends, so that observers always see the final value.
 */
class ProgressThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    /// About 30 updates a second.
    static constexpr Clock::duration defaultInterval = std::chrono::milliseconds(33);

    explicit ProgressThrottle(Clock::duration interval = defaultInterval) : m_interval(interval) {}

    /// The fraction to pass on now, or none when it has to wait.
    [[nodiscard]] std::optional<double> offer(double fraction, Clock::time_point now);
    /// The last fraction offered but not passed on; none when every fraction went out.
    [[nodiscard]] std::optional<double> takePending();

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_lastPassed;
    std::optional<double> m_pending;
};
