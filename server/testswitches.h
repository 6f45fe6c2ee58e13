#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <mutex>
#include <optional>

/**
 * @brief Ways a test can make the server misbehave, by request path (query left out).
 *
 * An override answers a path with a fixed status and body instead of its handler. A delay
 * holds the answer back (for every path, or one path). Dropping mid-body closes the
 * connection after half the body; omitting the length sends the body without
 * Content-Length, ending it by closing the connection (with both, the body just ends early:
 * there is no length to fall short of). Safe across threads.
 */
class TestSwitches
{
public:
    struct Override {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    /// The switches that apply to one path.
    struct ForPath {
        std::optional<Override> override;
        int delayMilliseconds = 0;
        bool dropMidBody = false;
        bool omitContentLength = false;
    };

    [[nodiscard]] ForPath forPath(const QByteArray &path) const;

    void setOverride(const QByteArray &path, std::optional<Override> override);
    /// An empty path sets the delay of every path that has none of its own.
    void setDelay(const QByteArray &path, int milliseconds);
    void setDropMidBody(const QByteArray &path, bool on);
    void setOmitContentLength(const QByteArray &path, bool on);
    void clear();

private:
    mutable std::mutex m_mutex;
    QHash<QByteArray, Override> m_overrides;
    QHash<QByteArray, int> m_delays;
    int m_delayForAll = 0;
    QSet<QByteArray> m_dropMidBody;
    QSet<QByteArray> m_omitContentLength;
};
