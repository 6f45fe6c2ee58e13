/*
 * Builds, sends and reads the account server's requests. `prepare` turns a method, path, optional
 * JSON body, optional bearer token and signing flag into a Prepared request with its exact body
 * bytes. `send` refuses non-https addresses, waits until the network manager's trust is ready,
 * sends, and reads the answer through BoundedReply. The header's `request` template chains the two
 * and decodes a 2xx body. Failures before any usable answer become APIError "offline", an answer
 * too large to read becomes "bad_response", and any other HTTP answer, whatever its status, comes
 * back as a Response for the caller to judge with `errorFor`.
 */
#include "account/client/apiclient.h"

#include "platform/networktrust.h"
#include "platform/trustednetworkmanager.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <cmath>

namespace {

// The default clock: wall-clock milliseconds since the epoch, used when Options carries no clock.
qint64 systemMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// JSON has no way to write these; Qt would quietly write null instead.
std::optional<QString> unwritableNumber(const QJsonValue &value)
{
    // NaN or ±infinity anywhere in the tree is reported; the first one found wins, so {"a": [1,
    // NaN]} yields the NaN text without looking further.
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        return QStringLiteral("Invalid number value (%1) in JSON write")
            .arg(std::isnan(value.toDouble()) ? QStringLiteral("NaN") : QStringLiteral("infinite"));
    // Objects and arrays are searched recursively; strings, bools, null and finite numbers are
    // always writable.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (auto problem = unwritableNumber(it.value()))
                return problem;
        }
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto problem = unwritableNumber(element))
                return problem;
        }
    }
    return std::nullopt;
}

// Failures of the exchange itself, as opposed to errors Qt derives from an HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    // InsecureRedirectError lies among the connection codes, so without this case the default
    // range test would call a refused redirect a transport failure.
    case QNetworkReply::InsecureRedirectError: // a refused redirect: its 3xx answer is the answer
        return false;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
        return true;
    // ContentAccessDenied is 201, so for example HostNotFoundError (3) counts as a transport
    // failure while ContentNotFoundError (203) does not.
    default:
        // 1–99: connection and TLS; 101–199: proxies. 201–299 and 401–499 (and
        // ProtocolInvalidOperation for 400) come from the answer's status.
        return error < QNetworkReply::ContentAccessDenied;
    }
}

} // namespace

APIClient::APIClient(QUrl baseURL, DeviceIdentity identity, const NetworkTrust &trust, Options options)
    : m_baseURL(std::move(baseURL)),
      m_identity(std::move(identity)),
      m_network(std::make_unique<TrustedNetworkManager>(trust)),
      m_options(std::move(options))
{
    // An empty clock is replaced once here, so `prepare` can call m_options.clock unconditionally.
    if (!m_options.clock)
        m_options.clock = systemMilliseconds;
    // Redirects to another scheme, host or port are refused, keeping the bearer token and
    // signature on the base URL's origin.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // No host is upgraded to https from remembered HSTS state; `send` refuses non-https addresses
    // itself instead.
    m_network->setStrictTransportSecurityEnabled(false);
}

APIClient::~APIClient() = default;

// Uses the main network trust and default Options.
std::shared_ptr<APIClient> APIClient::create(QUrl baseURL, DeviceIdentity identity)
{
    return create(std::move(baseURL), std::move(identity), NetworkTrust::main());
}

std::shared_ptr<APIClient> APIClient::create(QUrl baseURL, DeviceIdentity identity, const NetworkTrust &trust)
{
    return create(std::move(baseURL), std::move(identity), trust, Options());
}

std::shared_ptr<APIClient> APIClient::create(QUrl baseURL, DeviceIdentity identity, const NetworkTrust &trust, Options options)
{
    // The constructor is private, so std::make_shared cannot reach it and the object is built with
    // new. Returning a shared_ptr is what lets `send` and `request` call shared_from_this.
    return std::shared_ptr<APIClient>(new APIClient(std::move(baseURL), std::move(identity), trust, std::move(options)));
}

QJsonObject APIClient::devicePayload() const
{
    return QJsonObject{
        {QStringLiteral("name"), m_identity.name()},
        {QStringLiteral("model"), m_identity.model()},
        {QStringLiteral("osVersion"), m_identity.osVersion()},
        {QStringLiteral("hwHash"), m_identity.hwHash()},
        {QStringLiteral("publicKey"), m_identity.publicKey()},
    };
}

QUrl APIClient::join(const QUrl &base, const QString &path)
{
    QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

std::variant<APIClient::Prepared, JSONWriteError> APIClient::prepare(const QString &method, const QString &path,
                                                                     const std::optional<QJsonObject> &body,
                                                                     const std::optional<QString> &bearerToken,
                                                                     bool isSigned) const
{
    Prepared prepared;
    QNetworkRequest &request = prepared.request;
    // Only `path`, not the full joined URL path, is later signed.
    request.setUrl(join(m_baseURL, path));
    // An inactivity timeout: the transfer is aborted when no bytes move for this many
    // milliseconds.
    request.setTransferTimeout(m_options.timeoutMilliseconds);
    // An ephemeral session: nothing is remembered between requests.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // The JSON is checked before anything else so an unwritable body fails with JSONWriteError and
    // nothing is sent.
    if (body) {
        if (const auto problem = unwritableNumber(*body))
            return JSONWriteError{*problem};
        // The compact bytes are kept in Prepared so the bytes that are signed and the bytes that
        // are sent are the same.
        prepared.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setRawHeader("Content-Type", "application/json");
    }
    // The token is sent as UTF-8 after "Bearer ".
    if (bearerToken)
        request.setRawHeader("Authorization", "Bearer " + bearerToken->toUtf8());
    if (isSigned) {
        // Integer division truncates towards zero, as the timestamp must.
        const qint64 timestamp = m_options.clock() / 1000;
        request.setRawHeader("X-Corvane-Timestamp", QByteArray::number(timestamp));
        // The signature covers the method, path, timestamp in seconds (a clock of 1234567 ms gives
        // 1234) and the body, or empty bytes when there is none.
        request.setRawHeader("X-Corvane-Signature",
                             m_identity.sign(method, path, timestamp, prepared.body.value_or(QByteArray())).toLatin1());
    }
    return prepared;
}

QCoro::Task<std::variant<APIClient::Response, APIError>> APIClient::send(QString method, Prepared prepared)
{
    // Holds the client, and so m_network, alive across the awaits below.
    const std::shared_ptr<APIClient> self = shared_from_this();
    // The session token and the signature never travel unencrypted.
    if (prepared.request.url().scheme() != QLatin1String("https"))
        co_return APIError{0, QStringLiteral("offline"), insecureURLText};
    // A bodiless POST or PUT still says "Content-Length: 0": without it some servers wait for
    // a body that never comes. GET and HEAD carry no length at all.
    const QByteArray verb = method.toLatin1();
    // Any verb other than GET and HEAD, including DELETE or a custom one, goes through the data
    // overload below, even with no body.
    const bool sayEmptyLength = verb != "GET" && verb != "HEAD";
    // The first request of the process waits here, not on this thread, for the trust's anchors.
    const QFuture<QSslConfiguration> trusted = m_network->ready();
    // Only the readiness matters; the configuration it yields is not used here.
    co_await trusted;
    // The data overload with empty bytes is what makes Qt send "Content-Length: 0".
    QNetworkReply *reply = prepared.body || sayEmptyLength
        ? m_network->sendCustomRequest(prepared.request, verb, prepared.body.value_or(QByteArray()))
        : m_network->sendCustomRequest(prepared.request, verb);
    // The reply is released through deleteLater on every exit from the coroutine, including each
    // early co_return below.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // BoundedReply enforces the size limit and the overall deadline; the transfer timeout on the
    // request still covers inactivity.
    QCoro::Task<BoundedReply> reading = BoundedReply::read(reply, BoundedReply::defaultLimit, m_options.deadline);
    BoundedReply answer = co_await std::move(reading);

    // Read after BoundedReply has finished, so it is the reply's final error.
    const QNetworkReply::NetworkError error = reply->error();
    // An answer that is not HTTP counts as status 0.
    const int status = answer.httpStatus.value_or(0);
    // Checked first: a too-large answer is "bad_response" with its status even when that status is
    // 2xx.
    if (answer.outcome == BoundedReply::Outcome::TooLarge)
        co_return badResponse(status);
    // An error with no HTTP status (status 0) is also treated as offline, since there is no answer
    // to judge.
    if (isTransportFailure(error) || (error != QNetworkReply::NoError && !answer.httpStatus)) {
        // The only cancellations are the inactivity timeout and the overall deadline; Qt calls
        // them "Operation canceled".
        const QString text = error == QNetworkReply::OperationCanceledError ? QStringLiteral("The request timed out.")
                                                                            : reply->errorString();
        co_return APIError{0, QStringLiteral("offline"), text};
    }
    // A 4xx or 5xx answer is still a Response here; `request` passes it to `errorFor`.
    co_return Response{status, std::move(answer.body)};
}

APIError APIClient::badResponse(int status)
{
    return APIError{status, QStringLiteral("bad_response"), QStringLiteral("Unexpected response from the server")};
}

APIError APIClient::errorFor(const Response &response)
{
    // Any body that does not parse as an envelope, such as an HTML error page, falls through to
    // the generic code below.
    auto envelope = JsonDecoder::decode<ErrorEnvelope>([&] { return ErrorEnvelope::fromJson(JsonDecoder::parse(response.body)); });
    if (envelope)
        return APIError{response.status, envelope.value->error.code, envelope.value->error.message};
    // A 503 whose body is not an envelope gives code "http_503" and no message, so the user sees
    // "http_503".
    return APIError{response.status, QStringLiteral("http_") + QString::number(response.status), std::nullopt};
}
