#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>

/**
 * @brief One HTTPS GET whose body goes straight into an open file, on the calling thread.
 *
 * Blocking: meant for a thread of its own. The peer is verified against exactly the anchors
 * given (no other store is read), redirects are followed to https addresses only, and any
 * proxy settings of the environment are ignored, as in the hub's other HTTPS calls. Only a
 * 200 answer's body is written; for any other status the transfer ends at the headers.
 */
class HttpsFileTransfer
{
public:
    enum class Ending {
        Completed,       ///< an answer arrived in full (see `status` for which)
        TransportFailed, ///< no answer, or it broke off; `failure` and `error` say why
        TimedOut,        ///< nothing arrived for the inactivity timeout, or the deadline passed
        TooLarge,        ///< the body (or its announced length) went past `Limits::maxBytes`
        Stopped,         ///< `stop` was set
        WriteFailed,     ///< the file refused the body; `error` says why
    };

    /// What kind of failure ended a transfer that failed on the way.
    enum class Failure {
        CannotConnect,
        UnknownHost,
        UntrustedCertificate,
        SecureConnectionFailed,
        ConnectionLost,
        Other,
    };

    struct Limits {
        /// How long the transfer may go without receiving anything.
        std::chrono::milliseconds inactivityTimeout = std::chrono::seconds(60);
        /// How long the whole transfer may take, however steadily bytes arrive.
        std::chrono::milliseconds deadline = std::chrono::hours(24);
        /// The most body bytes written; an answer that announces or sends more ends at once,
        /// without writing what goes past. Negative: no limit.
        qint64 maxBytes = -1;
    };

    struct Outcome {
        Ending ending = Ending::TransportFailed;
        /// The final answer's HTTP status; 0 when none arrived.
        int status = 0;
        Failure failure = Failure::Other;
        /// The library's own words, for the log.
        QString error;
    };

    /// Called on the transfer's thread with the bytes written so far and the announced size
    /// (-1 when the answer gives none), after each piece of a 200 answer's body.
    using Progress = std::function<void(qint64 written, qint64 total)>;

    /// Sets up the transfer library for the process before any transfer runs (later calls do
    /// nothing); libcurl's set-up is thread-safe in the versions this builds with.
    static void initialize();

    /**
     * @brief Fetches `url` into the file open for writing at `fd`.
     * @param anchorsPem the PEM certificates the peer must chain to
     * @param stop checked while the transfer waits; setting it ends the transfer soon after
     */
    [[nodiscard]] static Outcome run(const QUrl &url, int fd, const QByteArray &anchorsPem, const Limits &limits,
                                     const std::atomic<bool> &stop, const Progress &progress);
};
