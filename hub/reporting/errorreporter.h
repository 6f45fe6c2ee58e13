#pragma once

#include "hub/reporting/crashreport.h"
#include "hub/reporting/reportclient.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

/**
 * @brief The crash and error reporter: sends captured errors and crash reports, tagged with
 * the release and the signed-in account, to `<endpoint>/error` and `<endpoint>/crash`.
 *
 * It sends nothing until started; the user may be set before. Starting again replaces the
 * options and begins a new session.
 */
class ErrorReporter : public ReportClient
{
    Q_OBJECT
public:
    struct Options {
        QUrl endpoint;
        QString release;
        bool autoSessionTracking = false;
        double tracesSampleRate = 0;
        /// Host and login names go out only when this is on.
        bool sendDefaultPii = false;
        friend bool operator==(const Options &, const Options &) = default;
    };

    explicit ErrorReporter(ReportSender *sender, QObject *parent = nullptr);

    void start(const Options &options);
    [[nodiscard]] bool isStarted() const { return m_options.has_value(); }
    [[nodiscard]] const std::optional<Options> &options() const { return m_options; }
    /// How many times it was started in this process.
    [[nodiscard]] int startCount() const { return m_startCount; }

    /// The user reports are tagged with; none for no user.
    void setUser(const std::optional<QString> &accountId);
    [[nodiscard]] const std::optional<QString> &user() const { return m_user; }

    /// Sends an error report; nothing when not started.
    void captureError(const QString &message);
    /// Sends a crash report; false when not started or the server did not take it.
    QCoro::Task<bool> sendCrash(CrashReport report);

private:
    QJsonObject envelope() const;

    std::optional<Options> m_options;
    std::optional<QString> m_user;
    QString m_session;
    int m_startCount = 0;
};
