/*
 * Serves the tests' control calls. handle checks the caller's token, and dispatch chooses the call
 * from the path after the prefix and from the method. Each POST body goes through
 * RequestBody::decode with a lambda built on JsonDecoder. A decoding fault comes back as an
 * ApiReply and is returned unchanged; otherwise the decoded value is applied to the shared
 * TestSwitches, ReleasesFolder or ReportInbox. A call that matches nothing answers 404.
 */
#include "controlapi.h"

#include "releasesfolder.h"
#include "reportinbox.h"
#include "requestbody.h"
#include "testswitches.h"

#include <openssl/crypto.h>

namespace {

// The path must be a string that begins with a slash; any other value is reported through
// JsonDecoder::fail under the key "path".
QByteArray requiredPath(const QJsonObject &body)
{
    const QString path = JsonDecoder::string(JsonDecoder::required(body, QStringLiteral("path")), QStringLiteral("path"));
    if (!path.startsWith(QLatin1Char('/')))
        JsonDecoder::fail(DecodingError::Kind::DataCorrupted, QStringLiteral("path"), QStringLiteral("expected a path beginning with \"/\""));
    return path.toUtf8();
}

}

ApiReply ControlApi::handle(const ApiRequest &request)
{
    // An empty token means the control calls were not enabled; answering 404 makes them look
    // absent rather than forbidden.
    if (m_token.isEmpty())
        return ApiReply::notFound();
    const QByteArray given = request.header("x-control-token");
    // The size check must come first because CRYPTO_memcmp compares a fixed length; it takes the
    // same time whichever byte differs, so response timing does not show how much of the token
    // matched.
    if (given.size() != m_token.size() || CRYPTO_memcmp(given.constData(), m_token.constData(), m_token.size()) != 0)
        return ApiReply::error(403, QStringLiteral("forbidden"), QStringLiteral("The control token is missing or wrong."));
    return dispatch(request);
}

ApiReply ControlApi::dispatch(const ApiRequest &request)
{
    // name is whatever follows the prefix: for "/control/delay", qstrlen gives 9 and name is
    // "delay".
    const QByteArray name = request.path.mid(qstrlen(prefix));
    const bool post = request.method == "POST";

    if (name.startsWith("reports/") && request.method == "GET") {
        // 8 is the length of "reports/", so "reports/crash" yields "crash".
        const QString kind = QString::fromUtf8(name.mid(8));
        // Only the kinds listed by ReportInbox::kinds are served; any other kind answers 404, just
        // like an unknown call.
        if (!ReportInbox::kinds().contains(kind))
            return ApiReply::notFound();
        return ApiReply::json(200, {{QStringLiteral("reports"), m_reports.reports(kind)}});
    }
    if (name == "clear" && post) {
        m_switches.clear();
        return ApiReply::ok();
    }
    if (name == "override" && post) {
        using Change = std::pair<QByteArray, std::optional<TestSwitches::Override>>;
        auto decoded = RequestBody::decode<Change>(request.body, [](const QJsonObject &body) {
            using namespace JsonDecoder;
            // change.second stays empty unless "status" is given; "body" and "contentType" are
            // read only together with a status and are ignored otherwise.
            Change change{requiredPath(body), std::nullopt};
            if (const auto status = optional(body, QStringLiteral("status"))) {
                TestSwitches::Override override;
                override.status = int(int64(*status, QStringLiteral("status")));
                if (override.status < 100 || override.status > 599)
                    fail(DecodingError::Kind::DataCorrupted, QStringLiteral("status"), QStringLiteral("expected an HTTP status"));
                if (const auto text = optional(body, QStringLiteral("body")))
                    override.body = string(*text, QStringLiteral("body")).toUtf8();
                if (const auto type = optional(body, QStringLiteral("contentType")))
                    override.contentType = string(*type, QStringLiteral("contentType")).toUtf8();
                change.second = override;
            }
            return change;
        });
        // decode yields either the decoded value or an ApiReply that describes the fault, and that
        // reply goes back to the client as it is.
        if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
            return *reply;
        auto &[path, override] = std::get<Change>(decoded);
        m_switches.setOverride(path, override);
        return ApiReply::ok();
    }
    if (name == "delay" && post) {
        using Delay = std::pair<QByteArray, int>;
        auto decoded = RequestBody::decode<Delay>(request.body, [](const QJsonObject &body) {
            using namespace JsonDecoder;
            const qint64 ms = int64(required(body, QStringLiteral("milliseconds")), QStringLiteral("milliseconds"));
            // The delay is bounded at 600000 ms, which is ten minutes.
            if (ms < 0 || ms > 600000)
                fail(DecodingError::Kind::DataCorrupted, QStringLiteral("milliseconds"), QStringLiteral("expected 0 to 600000"));
            // Without "path", the delay is stored under an empty QByteArray path.
            return Delay{body.contains(QStringLiteral("path")) ? requiredPath(body) : QByteArray(), int(ms)};
        });
        if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
            return *reply;
        const auto &[path, ms] = std::get<Delay>(decoded);
        m_switches.setDelay(path, ms);
        return ApiReply::ok();
    }
    // Both toggles share one body shape and one decoder; name then chooses which setter runs.
    if ((name == "drop-mid-body" || name == "omit-content-length") && post) {
        using Toggle = std::pair<QByteArray, bool>;
        auto decoded = RequestBody::decode<Toggle>(request.body, [](const QJsonObject &body) {
            return Toggle{requiredPath(body),
                          JsonDecoder::boolean(JsonDecoder::required(body, QStringLiteral("enabled")), QStringLiteral("enabled"))};
        });
        if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
            return *reply;
        const auto &[path, on] = std::get<Toggle>(decoded);
        if (name == "drop-mid-body")
            m_switches.setDropMidBody(path, on);
        else
            m_switches.setOmitContentLength(path, on);
        return ApiReply::ok();
    }
    if (name == "releases" && post) {
        auto decoded = RequestBody::decode<QString>(request.body, [](const QJsonObject &body) {
            return JsonDecoder::string(JsonDecoder::required(body, QStringLiteral("dir")), QStringLiteral("dir"));
        });
        if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
            return *reply;
        // set loads and checks the folder's manifest; if it fails, its message becomes an
        // invalid-request reply and the previous folder stays in use.
        if (const auto error = m_releases.set(std::get<QString>(decoded)))
            return ApiReply::invalid(*error);
        return ApiReply::ok();
    }
    // A known name sent with the wrong method also ends here, so it answers 404 rather than 405.
    return ApiReply::notFound();
}
