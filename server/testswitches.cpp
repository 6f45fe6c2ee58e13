/*
 * Holds the per-path test switches behind one mutex. Each setter changes one kind of switch for
 * one path, and forPath gathers everything that applies to a path in one locked read, so its
 * answer never mixes states.
 */
#include "testswitches.h"

TestSwitches::ForPath TestSwitches::forPath(const QByteArray &path) const
{
    std::lock_guard lock(m_mutex);
    ForPath result;
    if (const auto it = m_overrides.constFind(path); it != m_overrides.constEnd())
        result.override = *it;
    // A path's own delay wins even when it is 0; e.g. a global 500 and /a set to 0 give /a no
    // delay and every other path 500.
    result.delayMilliseconds = m_delays.value(path, m_delayForAll);
    result.dropMidBody = m_dropMidBody.contains(path);
    result.omitContentLength = m_omitContentLength.contains(path);
    return result;
}

void TestSwitches::setOverride(const QByteArray &path, std::optional<Override> override)
{
    std::lock_guard lock(m_mutex);
    if (override)
        m_overrides.insert(path, *override);
    else
        m_overrides.remove(path);
}

void TestSwitches::setDelay(const QByteArray &path, int milliseconds)
{
    std::lock_guard lock(m_mutex);
    if (path.isEmpty())
        m_delayForAll = milliseconds;
    else
        m_delays.insert(path, milliseconds);
}

void TestSwitches::setDropMidBody(const QByteArray &path, bool on)
{
    std::lock_guard lock(m_mutex);
    if (on)
        m_dropMidBody.insert(path);
    else
        m_dropMidBody.remove(path);
}

void TestSwitches::setOmitContentLength(const QByteArray &path, bool on)
{
    std::lock_guard lock(m_mutex);
    if (on)
        m_omitContentLength.insert(path);
    else
        m_omitContentLength.remove(path);
}

void TestSwitches::clear()
{
    std::lock_guard lock(m_mutex);
    m_overrides.clear();
    m_delays.clear();
    // The global delay returns to none as well.
    m_delayForAll = 0;
    m_dropMidBody.clear();
    m_omitContentLength.clear();
}
