/*
 * Answers the account HTTP calls. handle() matches the path first, then the method, and passes
 * each call to a handler. The handler decodes the JSON body with RequestBody and returns either
 * that decoding's error reply or its own. Every call except starting or verifying an e-mail code
 * and posting a report first goes through authenticate(). It checks the bearer session in
 * AccountDirectory, then the request's timestamp and its signature against the public key
 * registered when that session began. The class holds only references: sign-in state lives in
 * AccountDirectory, scripts in ScriptStore, codes go out through CodeOutbox and reports into
 * ReportInbox.
 */
#include "accountapi.h"

#include "accountdirectory.h"
#include "base64url.h"
#include "codeoutbox.h"
#include "reportinbox.h"
#include "requestbody.h"
#include "scriptstore.h"
#include "signatureverifier.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Serves two roles: it is the listing path and, followed by '/', the prefix of single-script
// paths. Its size marks where the script identifier starts.
const QByteArray scriptsPath = "/v1/yelvan/scripts";
// Followed by the report kind; only the kinds that ReportInbox::kinds() lists are answered.
const QByteArray reportsPrefix = "/v1/reports/";

// Builds a 405 whose Allow value names the methods the path does take, such as "GET, PUT, DELETE".
ApiReply methodNotAllowed(const QByteArray &allowed)
{
    ApiReply reply = ApiReply::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("This address does not take that method."));
    reply.allow = allowed;
    return reply;
}

ApiReply unauthorized(const QString &code, const std::optional<QString> &message)
{
    return ApiReply::error(401, code, message);
}

bool isEmailAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 254 || !address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.')))
        return false;
    // Text that came as an unpaired surrogate escape, or as bytes that are not UTF-8, has no
    // UTF-8 form: it would be stored as something else.
    if (!QStringView(address).isValidUtf16() || address.contains(QChar::ReplacementCharacter))
        return false;
    // Addresses end up in one-line records; white space and control characters have no place in them.
    return std::none_of(address.begin(), address.end(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

bool isScriptId(const QString &id)
{
    // Accepts only the lower-case hyphenated form; upper-case hex or a braced UUID is refused.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

// Standard base64 with padding, as the devices send script content; none when it is not.
std::optional<qint64> decodedLength(const QString &payload)
{
    const QByteArray text = payload.toLatin1();
    // Text with characters outside Latin-1 changes under toLatin1, and this round trip refuses it
    // before decoding.
    if (QString::fromLatin1(text) != payload)
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding the decoded bytes has to give back the same text exactly. This refuses missing
    // padding, line breaks and any other form the decoder might tolerate: "QQ==" passes as 1 byte,
    // while "QQ" fails.
    if (!result || result.decoded.toBase64() != text)
        return std::nullopt;
    // The decoded size in bytes; for example, "AAAA" gives 3. The store receives it together with
    // the text.
    return result.decoded.size();
}

ApiReply conflict(qint64 storedRevision)
{
    ApiReply reply = ApiReply::error(409, QStringLiteral("revision_conflict"),
                                     QStringLiteral("This script was changed on another device. Reload it and try again."));
    // Keeps whatever error() put into the body and adds the revision the store holds, so the 409
    // carries both.
    QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    object.insert(QStringLiteral("revision"), storedRevision);
    return ApiReply::json(409, object);
}

}

std::optional<ApiReply> AccountApi::handle(const ApiRequest &request)
{
    const QByteArray &path = request.path;
    // HEAD is routed as GET, so every GET path also answers HEAD, and a HEAD on a POST-only path
    // gets 405. authenticate() still signs over the original method.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    // Calls the handler only for the single allowed method. Otherwise it replies 405 naming that
    // method, and the handler is never run.
    const auto only = [&](const char *allowed, auto &&handler) -> ApiReply {
        return method == allowed ? handler() : methodNotAllowed(allowed);
    };

    if (path == "/v1/auth/email/start")
        return only("POST", [&] { return startEmail(request); });
    if (path == "/v1/auth/email/verify")
        return only("POST", [&] { return verifyEmail(request); });
    if (path == "/v1/auth/signout")
        return only("POST", [&] { return signOut(request, false); });
    if (path == "/v1/account/signout-everywhere")
        return only("POST", [&] { return signOut(request, true); });
    if (path == "/v1/entitlement")
        return only("GET", [&] { return entitlement(request); });
    if (path == scriptsPath)
        return only("GET", [&] { return listScripts(request); });
    // Everything after the '/' is taken as the identifier. script() validates it only after
    // authentication, so an unsigned request gets 401 before any 400.
    if (path.startsWith(scriptsPath + '/')) {
        if (method != "GET" && method != "PUT" && method != "DELETE")
            return methodNotAllowed("GET, PUT, DELETE");
        return script(request, method, QString::fromUtf8(path.mid(scriptsPath.size() + 1)));
    }
    // An unknown report kind gets no reply at all, just like an unknown path, rather than a 405.
    if (path.startsWith(reportsPrefix)) {
        const QString kind = QString::fromUtf8(path.mid(reportsPrefix.size()));
        if (!ReportInbox::kinds().contains(kind))
            return std::nullopt;
        return only("POST", [&] { return report(request, kind); });
    }
    // Returning none lets the caller deal with paths that are not account calls.
    return std::nullopt;
}

// Checks run in a fixed order: bearer token, then the session lookup, then that both signing
// headers are present, then the timestamp format and window, then the signature. The first failure
// decides the 401 code.
std::variant<AccountApi::Caller, ApiReply> AccountApi::authenticate(const ApiRequest &request) const
{
    const QByteArray authorization = request.header("authorization");
    // The header must be "Bearer " followed by at least one byte; exactly "Bearer " (7 bytes)
    // counts as missing.
    if (!authorization.startsWith("Bearer ") || authorization.size() == 7)
        return unauthorized(QStringLiteral("auth_missing"), QStringLiteral("Sign in to continue."));
    const QString token = QString::fromUtf8(authorization.mid(7));
    const auto session = m_directory.session(token);
    // No message: the device shows its own text for a session that has ended.
    if (!session)
        return unauthorized(QStringLiteral("session_ended"), std::nullopt);

    if (!request.hasHeader("x-corvane-timestamp") || !request.hasHeader("x-corvane-signature"))
        return unauthorized(QStringLiteral("signature_missing"), QStringLiteral("The request is not signed."));
    // At most 18 digits, so toLongLong always fits in qint64 and the subtraction below cannot
    // overflow. A leading minus is allowed; it then simply falls outside the window.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,18}$"));
    const QString timestampText = QString::fromLatin1(request.header("x-corvane-timestamp"));
    if (!decimal.match(timestampText).hasMatch())
        return unauthorized(QStringLiteral("signature_invalid"), QStringLiteral("The request's timestamp is not valid."));
    const qint64 timestamp = timestampText.toLongLong();
    // Both directions count. With a window of 300, a timestamp 300 seconds ahead of or behind the
    // server clock passes, while 301 seconds is refused.
    if (std::abs(QDateTime::currentSecsSinceEpoch() - timestamp) > timestampWindowSeconds)
        return unauthorized(QStringLiteral("timestamp_out_of_window"),
                            QStringLiteral("This computer's clock is more than 5 minutes off. Set the date and time, then try again."));
    const auto signature = Base64Url::decode(request.header("x-corvane-signature"));
    // The signed message uses the method as sent (HEAD stays HEAD), the raw path, the parsed
    // timestamp and the body bytes exactly as received.
    const QByteArray message = SignatureVerifier::message(request.method, request.path, timestamp, request.body);
    // A signature header that is not base64url and a signature that does not verify get the same
    // answer.
    if (!signature || !SignatureVerifier::verify(session->publicKey, message, *signature))
        return unauthorized(QStringLiteral("signature_invalid"), QStringLiteral("The request signature is not valid."));
    // The token is kept so that signOut can end exactly the session this request came with.
    return Caller{session->accountId, token};
}

ApiReply AccountApi::startEmail(const ApiRequest &request)
{
    auto decoded = RequestBody::decode<QString>(request.body, [](const QJsonObject &body) {
        return JsonDecoder::string(JsonDecoder::required(body, QStringLiteral("email")), QStringLiteral("email"));
    });
    if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
        return *reply;
    const QString address = std::get<QString>(decoded);
    if (!isEmailAddress(address))
        return ApiReply::error(400, QStringLiteral("invalid_email"), QStringLiteral("Enter a valid email address."));
    // Returns none once this lower-cased address has used up its hourly share of codes.
    const std::optional<QString> code = m_directory.issueCode(address);
    if (!code)
        return ApiReply::error(429, QStringLiteral("too_many_requests"),
                               QStringLiteral("Too many codes were requested for this address. Try again in an hour."));
    // Delivery gets the lower-cased address, the same form the directory keys it by. If delivery
    // fails, the issued code stays pending and still counts toward the hourly limit.
    if (!m_outbox.deliver(address.toLower(), *code))
        return ApiReply::error(500, QStringLiteral("delivery_failed"), QStringLiteral("The code could not be sent. Try again."));
    return ApiReply::ok();
}

ApiReply AccountApi::verifyEmail(const ApiRequest &request)
{
    struct Verification {
        QString address;
        QString code;
        DeviceRegistration device;
    };
    auto decoded = RequestBody::decode<Verification>(request.body, [](const QJsonObject &body) {
        using namespace JsonDecoder;
        // Reads a required string field and names it in any decoding error by its path joined
        // under parent.
        const auto text = [](const QJsonObject &object, const QString &key, const QString &parent) {
            return string(required(object, key, parent), join(parent, key));
        };
        Verification v;
        v.address = text(body, QStringLiteral("email"), {});
        v.code = text(body, QStringLiteral("code"), {});
        // "client" must be exactly "device"; any other text is a data error reported at "client".
        if (text(body, QStringLiteral("client"), {}) != QLatin1String("device"))
            fail(DecodingError::Kind::DataCorrupted, QStringLiteral("client"), QStringLiteral("expected \"device\""));
        const QString devicePath = QStringLiteral("device");
        const QJsonObject device = object(required(body, devicePath), devicePath);
        v.device.name = text(device, QStringLiteral("name"), devicePath);
        v.device.model = text(device, QStringLiteral("model"), devicePath);
        v.device.osVersion = text(device, QStringLiteral("osVersion"), devicePath);
        v.device.hwHash = text(device, QStringLiteral("hwHash"), devicePath);
        // hwHash is stored as the text that was sent, but it must decode from base64url to 32
        // bytes, the size of a SHA-256 digest.
        const auto hash = Base64Url::decode(v.device.hwHash.toLatin1());
        if (!hash || hash->size() != 32)
            fail(DecodingError::Kind::DataCorrupted, join(devicePath, QStringLiteral("hwHash")), QStringLiteral("expected a base64url SHA-256 digest"));
        // The key is stored decoded, and SignatureVerifier must accept it as a public key. This is
        // the key later requests of the session are verified with.
        const auto key = Base64Url::decode(text(device, QStringLiteral("publicKey"), devicePath).toLatin1());
        if (!key || !SignatureVerifier::isPublicKey(*key))
            fail(DecodingError::Kind::DataCorrupted, join(devicePath, QStringLiteral("publicKey")), QStringLiteral("expected a base64url Ed25519 public key"));
        v.device.publicKey = *key;
        return v;
    });
    if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
        return *reply;
    const Verification &v = std::get<Verification>(decoded);

    const AccountDirectory::SignIn signIn = m_directory.verify(v.address, v.code, v.device);
    // Maps each directory outcome to a reply. NoCode and Wrong share code_invalid, and
    // TooManyAttempts and AddressLocked share too_many_attempts; only the message tells the device
    // whether to ask for a new code or wait.
    switch (signIn.check) {
    case AccountDirectory::CodeCheck::Accepted:
        return ApiReply::json(200, {{QStringLiteral("session"), signIn.session}, {QStringLiteral("accountId"), signIn.accountId}});
    case AccountDirectory::CodeCheck::NoCode:
        return unauthorized(QStringLiteral("code_invalid"), QStringLiteral("That code is not valid. Request a new code."));
    case AccountDirectory::CodeCheck::Expired:
        return unauthorized(QStringLiteral("code_expired"), QStringLiteral("That code has expired. Request a new code."));
    case AccountDirectory::CodeCheck::Wrong:
        return unauthorized(QStringLiteral("code_invalid"), QStringLiteral("That code is not correct. Check the e-mail and try again."));
    case AccountDirectory::CodeCheck::TooManyAttempts:
        return ApiReply::error(429, QStringLiteral("too_many_attempts"), QStringLiteral("Too many wrong codes. Request a new code."));
    case AccountDirectory::CodeCheck::AddressLocked:
        return ApiReply::error(429, QStringLiteral("too_many_attempts"),
                               QStringLiteral("Too many wrong codes for this address. Try again in an hour."));
    }
    // Reached only for a CodeCheck value that none of the cases above covers.
    return ApiReply::error(500, QStringLiteral("internal"), std::nullopt);
}

ApiReply AccountApi::signOut(const ApiRequest &request, bool everywhere)
{
    auto caller = authenticate(request);
    if (ApiReply *reply = std::get_if<ApiReply>(&caller))
        return *reply;
    const Caller &who = std::get<Caller>(caller);
    // With everywhere set, every session of the account ends, including this one; otherwise only
    // the token used for this request ends.
    if (everywhere)
        m_directory.endAllSessions(who.accountId);
    else
        m_directory.endSession(who.token);
    return ApiReply::ok();
}

ApiReply AccountApi::entitlement(const ApiRequest &request)
{
    auto caller = authenticate(request);
    if (ApiReply *reply = std::get_if<ApiReply>(&caller))
        return *reply;
    // Every authenticated session gets ok true; the reply only echoes the caller's account.
    return ApiReply::json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("accountId"), std::get<Caller>(caller).accountId}});
}

ApiReply AccountApi::listScripts(const ApiRequest &request)
{
    auto caller = authenticate(request);
    if (ApiReply *reply = std::get_if<ApiReply>(&caller))
        return *reply;
    QJsonArray scripts;
    for (const ScriptRecord &record : m_scripts.list(std::get<Caller>(caller).accountId))
        scripts.append(record.toJson(false));
    return ApiReply::json(200, {{QStringLiteral("scripts"), scripts}});
}

ApiReply AccountApi::script(const ApiRequest &request, const QByteArray &method, const QString &id)
{
    auto caller = authenticate(request);
    if (ApiReply *reply = std::get_if<ApiReply>(&caller))
        return *reply;
    const QString accountId = std::get<Caller>(caller).accountId;
    // The identifier is checked after authentication, so a caller without a valid session never
    // learns whether an identifier is well formed.
    if (!isScriptId(id))
        return ApiReply::invalid(QStringLiteral("The script identifier must be a UUID written in lower case."));

    if (method == "GET") {
        const auto record = m_scripts.fetch(accountId, id);
        if (!record)
            return ApiReply::error(404, QStringLiteral("not_found"), QStringLiteral("There is no script with this identifier."));
        return ApiReply::json(200, record->toJson(true));
    }

    // The body must hold a revision and canonical base64 text. When ScriptStore reports a
    // conflict, the reply is 409 with its stored revision; otherwise it is the written record.
    if (method == "PUT") {
        struct Put {
            qint64 revision = 0;
            QString payload;
            qint64 bytes = 0;
        };
        auto decoded = RequestBody::decode<Put>(request.body, [](const QJsonObject &body) {
            using namespace JsonDecoder;
            Put put;
            put.revision = int64(required(body, QStringLiteral("revision")), QStringLiteral("revision"));
            put.payload = string(required(body, QStringLiteral("payload")), QStringLiteral("payload"));
            const auto length = decodedLength(put.payload);
            if (!length)
                fail(DecodingError::Kind::DataCorrupted, QStringLiteral("payload"), QStringLiteral("expected base64 text"));
            put.bytes = *length;
            return put;
        });
        if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
            return *reply;
        const Put &put = std::get<Put>(decoded);
        const ScriptStore::Write write = m_scripts.put(accountId, id, put.revision, put.payload, put.bytes);
        if (write.conflict)
            return conflict(write.storedRevision);
        return ApiReply::json(200, write.record->toJson(true));
    }

    // Only DELETE reaches this point, since handle() lets through just GET, PUT and DELETE. It too
    // must name the revision in its body.
    auto decoded = RequestBody::decode<qint64>(request.body, [](const QJsonObject &body) {
        return JsonDecoder::int64(JsonDecoder::required(body, QStringLiteral("revision")), QStringLiteral("revision"));
    });
    if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
        return *reply;
    const ScriptStore::Write write = m_scripts.remove(accountId, id, std::get<qint64>(decoded));
    if (write.conflict)
        return conflict(write.storedRevision);
    // ok() is passed whether the store returned a removed record.
    return ApiReply::ok(write.record.has_value());
}

// Needs no session. Any JSON object body is handed to ReportInbox as it is; only the kind was
// checked, in handle().
ApiReply AccountApi::report(const ApiRequest &request, const QString &kind)
{
    auto decoded = RequestBody::decode<QJsonObject>(request.body, [](const QJsonObject &body) { return body; });
    if (ApiReply *reply = std::get_if<ApiReply>(&decoded))
        return *reply;
    m_reports.add(kind, std::get<QJsonObject>(decoded));
    return ApiReply::ok();
}
