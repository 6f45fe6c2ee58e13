#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkReply;

/**
 * @brief An answer's body read with a size limit and an overall deadline.
 *
 * `read` awaits the reply and collects its body, but aborts it as soon as the announced
 * length or the bytes received pass `limit` (nothing beyond the limit is kept), or when the
 * whole exchange has taken longer than `deadline`, however steadily bytes arrive. The caller
 * still owns the reply and reads its status and error from it afterwards; after an abort
 * here the reply's error is OperationCanceledError and `outcome` says why.
 */
struct BoundedReply {
    enum class Outcome { Complete, TooLarge, DeadlineExpired };

    /// Far above any real catalogue or account answer (10,000 catalogue entries are 2.6 MiB).
    static constexpr qint64 defaultLimit = 8 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultDeadline = std::chrono::seconds(60);

    Outcome outcome = Outcome::Complete;
    QByteArray body;
    /// The HTTP status, or none for an answer that is not HTTP (another scheme's, which Qt
    /// may give a status of its own) or that never came.
    std::optional<int> httpStatus;

    [[nodiscard]] static QCoro::Task<BoundedReply> read(QNetworkReply *reply, qint64 limit = defaultLimit,
                                                        std::chrono::milliseconds deadline = defaultDeadline);
};
