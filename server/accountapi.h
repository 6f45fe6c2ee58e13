#pragma once

#include "apireply.h"
#include "apirequest.h"

#include <optional>
#include <variant>

class AccountDirectory;
class CodeOutbox;
class ReportInbox;
class ScriptStore;

/**
 * @brief The account calls: e-mail codes, sign-in, sign-out, entitlement, scripts and reports.
 *
 * Calls made for a session carry "Authorization: Bearer <session>" and are signed with the
 * key the device registered when that session began; both are checked before anything else.
 */
class AccountApi
{
public:
    /// How far a request's timestamp may be from the server's clock, either way.
    static constexpr qint64 timestampWindowSeconds = 300;

    AccountApi(AccountDirectory &directory, ScriptStore &scripts, CodeOutbox &outbox, ReportInbox &reports)
        : m_directory(directory), m_scripts(scripts), m_outbox(outbox), m_reports(reports) {}

    /// The answer, or none when the path is none of the account calls.
    [[nodiscard]] std::optional<ApiReply> handle(const ApiRequest &request);

private:
    struct Caller {
        QString accountId;
        QString token;
    };

    [[nodiscard]] std::variant<Caller, ApiReply> authenticate(const ApiRequest &request) const;
    [[nodiscard]] ApiReply startEmail(const ApiRequest &request);
    [[nodiscard]] ApiReply verifyEmail(const ApiRequest &request);
    [[nodiscard]] ApiReply signOut(const ApiRequest &request, bool everywhere);
    [[nodiscard]] ApiReply entitlement(const ApiRequest &request);
    [[nodiscard]] ApiReply listScripts(const ApiRequest &request);
    [[nodiscard]] ApiReply script(const ApiRequest &request, const QByteArray &method, const QString &id);
    [[nodiscard]] ApiReply report(const ApiRequest &request, const QString &kind);

    AccountDirectory &m_directory;
    ScriptStore &m_scripts;
    CodeOutbox &m_outbox;
    ReportInbox &m_reports;
};
