#pragma once

#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

/**
 * @brief Watches the calling thread's event loop with a 10 ms timer: the longest wait between two
 * ticks, and how much of a wait the thread spent working.
 *
 * A wait is wall-clock time, so it also holds the machine's own scheduling delays: on a shared
 * virtual machine an idle thread's 10 ms sleep sometimes takes 50 to 100 ms. The thread's CPU time
 * within a wait is the part its own work caused, so both are kept.
 */
class TickWatch
{
public:
    struct Figures {
        double longestMs = 0;      ///< the longest wall-clock wait between two ticks
        double longestBusyMs = 0;  ///< the most CPU time the thread used within one wait
        int over50 = 0;            ///< waits longer than 50 ms
        int ticks = 0;
        QString longestPhase;      ///< what `phase` said when the longest wait ended
    };

    /// `phase`, when given, names what was going on when a longest wait ended.
    explicit TickWatch(std::function<QString()> phase = {});

    /// Starts a fresh watch, its first wait counting from `from` (the first frame, say).
    void start(std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now());
    /// Ends the watch; its figures.
    Figures stop();

private:
    void tick();

    std::function<QString()> m_phase;
    QTimer m_ticker;
    std::chrono::steady_clock::time_point m_lastTick;
    double m_cpuAtTick = 0;
    Figures m_figures;
};
