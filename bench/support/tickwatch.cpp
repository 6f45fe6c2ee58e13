/*
 * Measures event-loop stalls with a precise 10 ms timer whose every tick records the wall-clock
 * wait since the previous tick and the thread's CPU time within it. start resets the figures and
 * both baselines, and stop halts the timer and hands the figures back.
 */
#include "bench/support/tickwatch.h"

#include "bench/support/cpuclock.h"

#include <algorithm>

TickWatch::TickWatch(std::function<QString()> phase) : m_phase(std::move(phase))
{
    m_ticker.setInterval(10);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
}

void TickWatch::start(std::chrono::steady_clock::time_point from)
{
    m_figures = {};
    m_lastTick = from;
    m_cpuAtTick = threadCpuSeconds() * 1e3;
    m_ticker.start();
}

TickWatch::Figures TickWatch::stop()
{
    m_ticker.stop();
    return m_figures;
}

void TickWatch::tick()
{
    const auto now = std::chrono::steady_clock::now();
    const double wait = std::chrono::duration<double, std::milli>(now - m_lastTick).count();
    const double cpu = threadCpuSeconds() * 1e3;
    m_lastTick = now;
    if (wait > m_figures.longestMs) {
        m_figures.longestMs = wait;
        if (m_phase)
            m_figures.longestPhase = m_phase();
    }
    // The busy figure is the CPU time between two ticks: 812.0 ms then 815.5 ms gives 3.5 ms.
    m_figures.longestBusyMs = std::max(m_figures.longestBusyMs, cpu - m_cpuAtTick);
    m_cpuAtTick = cpu;
    if (wait > 50)
        ++m_figures.over50;
    ++m_figures.ticks;
}
