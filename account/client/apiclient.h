#pragma once

#include "account/client/apierror.h"
#include "account/client/apiresult.h"
#include "account/client/errorenvelope.h"
#include "account/client/ok.h"
#include "account/client/signinresponse.h"
#include "account/identity/deviceidentity.h"
#include "platform/boundedreply.h"
#include "platform/jsondecoder.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class NetworkTrust;
class TrustedNetworkManager;

namespace APIWire {
/// How a 2xx body becomes a `T`: `T::fromJson` of the JSON document; an optional also takes JSON null.
template<typename T>
struct Decoder {
    static T decode(const QByteArray &bytes) { return T::fromJson(JsonDecoder::parse(bytes)); }
};
template<typename T>
struct Decoder<std::optional<T>> {
    static std::optional<T> decode(const QByteArray &bytes)
    {
        const QJsonValue value = JsonDecoder::parseValue(bytes);
        if (value.isNull())
            return std::nullopt;
        return T::fromJson(value);
    }
};
}

/**
 * @brief The account server's HTTP client: JSON over HTTPS under one base URL.
 *
 * Every request follows the same rules: the base URL joined with the path, a 20-second
 * inactivity timeout and an overall deadline, an answer body of at most a few MiB, a compact JSON body with "Content-Type: application/json", a bearer
 * token in "Authorization", and, when signed, "X-Corvane-Timestamp" and "X-Corvane-Signature"
 * made with the device identity; those four headers in that order and no others of ours.
 * Its network manager is its own for its whole life: it trusts what the bundle's network trust
 * says, keeps no cookies, cache or credentials, and follows redirects only within the same
 * origin, so the token and signature never reach another host.
 *
 * Clients are shared (`create`); a request keeps its client alive until it ends. Use from the
 * thread that created the client (the main thread).
 */
class APIClient : public std::enable_shared_from_this<APIClient>
{
public:
    /// Milliseconds since 1970 (UTC).
    using Clock = std::function<qint64()>;
    static constexpr int defaultTimeoutMilliseconds = 20000;
    /// The failure of every request whose address is not https: nothing is sent.
    static inline const QString insecureURLText =
        QStringLiteral("The account server's address does not use HTTPS, so nothing was sent to it.");

    struct Options {
        Clock clock;                                      ///< the system clock when empty
        int timeoutMilliseconds = defaultTimeoutMilliseconds;
        /// How long a request may take in all, however steadily bytes arrive.
        std::chrono::milliseconds deadline = BoundedReply::defaultDeadline;
    };

    [[nodiscard]] static std::shared_ptr<APIClient> create(QUrl baseURL, DeviceIdentity identity);
    [[nodiscard]] static std::shared_ptr<APIClient> create(QUrl baseURL, DeviceIdentity identity, const NetworkTrust &trust);
    [[nodiscard]] static std::shared_ptr<APIClient> create(QUrl baseURL, DeviceIdentity identity, const NetworkTrust &trust,
                                                           Options options);
    ~APIClient();
    APIClient(const APIClient &) = delete;
    APIClient &operator=(const APIClient &) = delete;

    [[nodiscard]] const QUrl &baseURL() const { return m_baseURL; }
    [[nodiscard]] const DeviceIdentity &identity() const { return m_identity; }
    /// The device description the code verification sends: name, model, osVersion, hwHash, publicKey.
    [[nodiscard]] QJsonObject devicePayload() const;

    /**
     * Sends one request and decodes a 2xx body as `T` (`std::optional<OK>` also takes JSON null).
     * Fails with APIError for every other answer and every transport failure, and with
     * JSONWriteError (nothing sent) for a body that cannot be written as JSON.
     */
    template<typename T>
    [[nodiscard]] QCoro::Task<APIResult<T>> request(QString method, QString path, std::optional<QJsonObject> body,
                                                    std::optional<QString> bearerToken, bool isSigned);

    // The steps of `request`, for calls that are built by hand but follow the same rules.

    /// A request ready to send, and the exact body bytes it carries (none without a body).
    struct Prepared {
        QNetworkRequest request;
        std::optional<QByteArray> body;
    };
    /// The HTTP answer: status and body bytes.
    struct Response {
        int status = 0;
        QByteArray body;
    };
    [[nodiscard]] std::variant<Prepared, JSONWriteError> prepare(const QString &method, const QString &path,
                                                                 const std::optional<QJsonObject> &body,
                                                                 const std::optional<QString> &bearerToken, bool isSigned) const;
    /// Sends a prepared request; a failure before any HTTP answer (an address that is not https
    /// included, which sends nothing) is APIError "offline", and an answer too large to read is
    /// APIError "bad_response".
    [[nodiscard]] QCoro::Task<std::variant<Response, APIError>> send(QString method, Prepared prepared);
    /// "bad_response": an answer that cannot be used, such as a 2xx body that does not decode.
    [[nodiscard]] static APIError badResponse(int status);
    /// The error of a non-2xx answer: the server's envelope, else "http_<status>".
    [[nodiscard]] static APIError errorFor(const Response &response);
    /// `base` with `path` appended to its own path; the base's query and fragment are dropped.
    [[nodiscard]] static QUrl join(const QUrl &base, const QString &path);

private:
    APIClient(QUrl baseURL, DeviceIdentity identity, const NetworkTrust &trust, Options options);

    QUrl m_baseURL;
    DeviceIdentity m_identity;
    std::unique_ptr<TrustedNetworkManager> m_network;
    Options m_options;
};

template<typename T>
QCoro::Task<APIResult<T>> APIClient::request(QString method, QString path, std::optional<QJsonObject> body,
                                             std::optional<QString> bearerToken, bool isSigned)
{
    // Keeps the client (and its network manager) alive until the answer is in, even when its
    // owner replaces it meanwhile.
    const std::shared_ptr<APIClient> self = shared_from_this();
    std::variant<Prepared, JSONWriteError> prepared = prepare(method, path, body, bearerToken, isSigned);
    if (JSONWriteError *error = std::get_if<JSONWriteError>(&prepared))
        co_return std::move(*error);
    QCoro::Task<std::variant<Response, APIError>> sending = self->send(method, std::get<Prepared>(std::move(prepared)));
    std::variant<Response, APIError> sent = co_await std::move(sending);
    if (APIError *error = std::get_if<APIError>(&sent))
        co_return std::move(*error);
    const Response &response = std::get<Response>(sent);
    if (response.status < 200 || response.status > 299)
        co_return errorFor(response);
    auto decoded = JsonDecoder::decode<T>([&] { return APIWire::Decoder<T>::decode(response.body); });
    if (!decoded)
        co_return badResponse(response.status);
    co_return std::move(*decoded.value);
}
