#pragma once

#include "platform/networktrust.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class TrustedNetworkManager;

/**
 * @brief Posts reports as JSON over HTTPS, for the crash, error and usage reporters.
 *
 * Reporting must never disturb the hub: a report that cannot be sent is dropped (or, for a
 * crash, left on disk by its caller), and nothing here is shown to the user.
 */
class ReportSender : public QObject
{
    Q_OBJECT
public:
    /// How long a report may stay without progress.
    static constexpr int requestTimeoutMs = 15000;
    /// How much of an answer is read: a report needs only the status.
    static constexpr qint64 answerLimit = 64 * 1024;

    explicit ReportSender(const NetworkTrust &trust, QObject *parent = nullptr);
    ~ReportSender() override;

    /// A reporter's base address from its setting: an https URL with a host; none otherwise.
    [[nodiscard]] static std::optional<QUrl> endpoint(const QString &text);
    /// `<base>/<kind>`, where kind is "crash", "error" or "analytics".
    [[nodiscard]] static QUrl reportURL(const QUrl &base, const QString &kind);

    /// Sends one report; true when the server took it (any 2xx answer).
    QCoro::Task<bool> post(QUrl url, QJsonObject report);

private:
    TrustedNetworkManager *m_network;
};
