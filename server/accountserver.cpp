/*
 * Turns each request from the HTTP library into an ApiRequest, sends it to the control API, the
 * release catalogue, a package or the account API, and writes the ApiReply back, shaped by the
 * test switches. Call prepare before bind and bind before listen: prepare creates the router that
 * bind hands the socket to and that listen's per-connection callback uses. Every request passes
 * screen first, which refuses bodies that cannot be taken before they are read. The library's own
 * failures go through explain, and accepted requests reach serve through one of two handlers,
 * while deliver streams the answer through BodySource. Refusals mark the connection answered, so
 * explain does not answer twice, and they close it whenever unread bytes may remain.
 */
#include "accountserver.h"

#include "httprouter.h"
#include "tlsconnection.h"
#include "tlsmaterial.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <httplib.h>

#include <cstdio>
#include <optional>
#include <thread>

namespace {

// Largest piece handed to the sink in one call: a 1 MiB package goes out in four writes of 256
// KiB.
constexpr qint64 streamChunk = 256 * 1024;
// Refused bodies up to this size are read and thrown away so the client gets its answer;
// beyond, the connection ends after the answer.
constexpr std::uint64_t drainLimit = 64 * 1024 * 1024;
// Room for the chunk framing around a body of the largest size.
constexpr std::size_t framingAllowance = 64 * 1024;

// The one 413 answer, shared by screen, explain and serve; its message states the same 4 MiB as
// maximumBodySize.
ApiReply payloadTooLarge()
{
    return ApiReply::error(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is larger than 4 MiB."));
}

// Ends the connection on both sides: the header tells the client, and the connection layer is told
// too when the request runs on a TLS connection; otherwise only the header is set.
void closeAfterAnswer(httplib::Response &response)
{
    response.set_header("Connection", "close");
    if (TlsConnection *connection = TlsConnection::current())
        connection->closeAfterAnswer();
}

// Writes the status and the in-memory body only, leaving filePath and allow unused, so it suits
// the error envelopes its callers pass.
void answerWith(const ApiReply &reply, httplib::Response &response)
{
    response.status = reply.status;
    response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}

// Whether the HTTP library reads the request's body (it does for these methods only).
bool bodyIsRead(const httplib::Request &request)
{
    // GET, HEAD and OPTIONS answer false, so screen must dispose of any body they carry itself.
    return request.method == "POST" || request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE";
}

// A declared length, or none when the header is missing; -1 when it is not a plain number.
std::optional<std::int64_t> declaredLength(const httplib::Request &request)
{
    // Over 18 digits is refused so std::stoll cannot overflow, since eighteen nines is below 2^63.
    // For example "4194305" gives 4194305, while "" and "12a" give -1.
    if (!request.has_header("Content-Length"))
        return std::nullopt;
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(text);
}

// For "/v1/x?a=1#b" the path is "/v1/x", and the '#' cut also covers a fragment with no query.
// Header names are lower-cased, and when a name repeats, the first value the iteration meets is
// kept.
ApiRequest toApiRequest(const httplib::Request &request, const QByteArray &body)
{
    ApiRequest result;
    result.method = QByteArray::fromStdString(request.method);
    QByteArray target = QByteArray::fromStdString(request.target);
    const qsizetype end = target.indexOf('?');
    result.path = end < 0 ? target : target.left(end);
    if (const qsizetype fragment = result.path.indexOf('#'); fragment >= 0)
        result.path.truncate(fragment);
    result.body = body;
    for (const auto &[name, value] : request.headers) {
        const QByteArray key = QByteArray::fromStdString(name).toLower();
        if (!result.headers.contains(key))
            result.headers.insert(key, QByteArray::fromStdString(value));
    }
    return result;
}

// The bytes of one answer body, from memory or from a file, read in order.
class BodySource
{
public:
    // An empty file name means the reply's body is in memory. Otherwise the file opens at the
    // first write and stays open, and the provider lambdas share this object, so it lives as long
    // as the response.
    explicit BodySource(const ApiReply &reply) : m_body(reply.body), m_file(reply.filePath) {}

    bool write(size_t offset, size_t length, httplib::DataSink &sink)
    {
        // False on a failed open, seek or short read; the provider returns it, which ends the body
        // early.
        if (m_file.fileName().isEmpty())
            return sink.write(m_body.constData() + offset, length);
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return false;
        // Seeks only when the library asks for an offset other than where the last read ended, so
        // sequential chunks read straight on.
        if (m_file.pos() != qint64(offset) && !m_file.seek(qint64(offset)))
            return false;
        // One buffer, reused for every chunk and resized to the length asked for.
        m_buffer.resize(qsizetype(length));
        if (m_file.read(m_buffer.data(), m_buffer.size()) != m_buffer.size())
            return false;
        return sink.write(m_buffer.constData(), size_t(m_buffer.size()));
    }

private:
    QByteArray m_body;
    QFile m_file;
    QByteArray m_buffer;
};

}

// Members are built in declaration order, and both APIs are declared last, so the directory,
// scripts, outbox, reports, switches and releases they receive already exist. Reordering the
// members would break this.
AccountServer::AccountServer(const ServerOptions &options)
    : m_options(options)
    , m_directory(options.codeLifetimeSeconds)
    , m_outbox(options.codesFile)
    , m_accountApi(m_directory, m_scripts, m_outbox, m_reports)
    , m_controlApi(options.controlToken, m_switches, m_releases, m_reports)
{
    m_switches.setDelay({}, options.delayMilliseconds);
    for (const auto &[path, override] : options.overrides)
        m_switches.setOverride(path, override);
    for (const QByteArray &path : options.dropMidBody)
        m_switches.setDropMidBody(path, true);
    for (const QByteArray &path : options.omitContentLength)
        m_switches.setOmitContentLength(path, true);
}

AccountServer::~AccountServer() = default;

// Stops at the first failure and returns its message; nothing means ready. When makeTlsDir is set,
// freshly made material replaces the configured certificate and key files.
std::optional<QString> AccountServer::prepare()
{
    QString certificate = m_options.certificateFile;
    QString key = m_options.keyFile;
    if (!m_options.makeTlsDir.isEmpty()) {
        auto made = TlsMaterial::make(m_options.makeTlsDir);
        if (const QString *error = std::get_if<QString>(&made))
            return *error;
        certificate = std::get<TlsMaterial>(made).certificateFile;
        key = std::get<TlsMaterial>(made).keyFile;
    }
    if (const auto error = m_outbox.prepare())
        return error;
    if (!m_options.stateFile.isEmpty()) {
        // The state is loaded before any change callback is set, so nothing done while loading can
        // start a save.
        m_state = std::make_unique<StateFile>(m_options.stateFile, m_directory, m_scripts);
        if (const auto error = m_state->load())
            return error;
        // A failed save is printed to standard error and not passed on; the change stays in
        // memory.
        const auto save = [this] {
            if (const auto error = m_state->save())
                std::fprintf(stderr, "corvane-account-server: %s\n", qPrintable(*error));
        };
        m_directory.setOnChange(save);
        m_scripts.setOnChange(save);
    }
    if (!m_options.releasesDir.isEmpty()) {
        if (const auto error = m_releases.set(m_options.releasesDir))
            return error;
    }

    if (const auto error = m_listener.loadTls(certificate, key))
        return error;
    // The router exists only from here on, so bind and listen both need prepare to have succeeded.
    m_http = std::make_unique<HttpRouter>();
    // The library's own body limit, matching the limit applied in the handlers below.
    m_http->set_payload_max_length(size_t(maximumBodySize));
    // When screen returns true the request ends with its refusal, and no route handler runs.
    m_http->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        return screen(request, response) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });
    m_http->set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request &, httplib::Response &response) {
        return explain(response) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    }));

    // Used for GET and OPTIONS and also registered for the body-taking methods. A body over 4 MiB
    // is replaced by an empty one and flagged instead of being served.
    const auto withoutBody = [this](const httplib::Request &request, httplib::Response &response) {
        // A chunked body arrives here whole, within the connection's body budget.
        const bool tooLarge = request.body.size() > size_t(maximumBodySize);
        serve(request, response, tooLarge ? QByteArray() : QByteArray::fromStdString(request.body),
              tooLarge ? BodyFault::TooLarge : BodyFault::None);
    };
    const auto withBody = [this](const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader) {
        QByteArray body;
        bool tooLarge = false;
        // Stops the moment the next piece would pass 4 MiB: with 4,194,000 bytes held, a
        // 1,000-byte piece makes 4,195,000, which exceeds 4,194,304, so reading ends with tooLarge
        // set.
        const bool complete = reader([&](const char *data, size_t length) {
            if (body.size() + qsizetype(length) > maximumBodySize) {
                tooLarge = true;
                return false;
            }
            body.append(data, qsizetype(length));
            return true;
        });
        if (complete) {
            serve(request, response, body, BodyFault::None);
            return;
        }
        // The rest of the body may still be on the wire: this connection cannot carry another request.
        closeAfterAnswer(response);
        const TlsConnection *connection = TlsConnection::current();
        // complete is false on a broken stream as well, so the connection's body budget tells an
        // oversize that was caught below this callback apart from an unreadable body.
        tooLarge = tooLarge || (connection && connection->bodyOverBudget());
        serve(request, response, {}, tooLarge ? BodyFault::TooLarge : BodyFault::Unreadable);
    };
    // Every method on every path reaches one of the two handlers; the real routing happens in
    // serve and answer. HEAD is not registered here, and answer treats it as GET.
    const std::string any = ".*";
    m_http->Get(any, withoutBody);
    m_http->Post(any, withoutBody);
    m_http->Post(any, withBody);
    m_http->Put(any, withoutBody);
    m_http->Put(any, withBody);
    m_http->Delete(any, withoutBody);
    m_http->Delete(any, withBody);
    m_http->Patch(any, withoutBody);
    m_http->Patch(any, withBody);
    m_http->Options(any, withoutBody);

    if (m_options.logRequests) {
        m_http->set_logger([](const httplib::Request &request, const httplib::Response &response) {
            // Method, path and status only: bodies carry codes and headers carry sessions.
            const std::string path = request.target.substr(0, request.target.find('?'));
            std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), path.c_str(), response.status);
        });
    }
    return std::nullopt;
}

// Keeps the port, which releases uses to build package addresses; nothing when the listener cannot
// bind.
std::optional<int> AccountServer::bind()
{
    const auto port = m_listener.bind(m_options.port);
    if (!port)
        return std::nullopt;
    m_port = *port;
    m_http->listeningOn(m_listener.socket());
    return port;
}

// Each connection's budget is 4 MiB plus the framing allowance, so a chunked body of the largest
// size fits along with its chunk headers.
bool AccountServer::listen()
{
    return m_listener.run([this](TlsConnection &connection, bool last, bool &closed) { return m_http->serveOne(connection, last, closed); },
                          size_t(maximumBodySize) + framingAllowance);
}

// Checks run in order and the first match wins: a bad length gives 400, a compressed body 415,
// multipart 400, a declared length over 4 MiB 413, and a chunked body on a method whose body is
// not read 400. Returns true only when it has answered.
bool AccountServer::screen(const httplib::Request &request, httplib::Response &response)
{
    std::optional<ApiReply> refusal;
    const std::optional<std::int64_t> length = declaredLength(request);
    const std::string encoding = request.get_header_value("Content-Encoding");
    if (length && *length < 0)
        refusal = ApiReply::invalid(QStringLiteral("The request's Content-Length is not a number."));
    else if (!encoding.empty() && encoding != "identity")
        refusal = ApiReply::error(415, QStringLiteral("unsupported_encoding"), QStringLiteral("The request body must not be compressed."));
    else if (request.get_header_value("Content-Type").rfind("multipart/", 0) == 0)
        refusal = ApiReply::invalid(QStringLiteral("The request body must be a JSON object, not a multipart form."));
    else if (length && *length > maximumBodySize)
        refusal = payloadTooLarge();
    else if (!bodyIsRead(request) && request.has_header("Transfer-Encoding"))
        refusal = ApiReply::invalid(QStringLiteral("A %1 request takes no chunked body.").arg(QString::fromStdString(request.method)));
    if (!refusal) {
        // The library leaves the body of other methods on the wire, where it would be read as
        // the next request: it goes now, unread.
        TlsConnection *connection = TlsConnection::current();
        // For a GET with Content-Length 10, the 10 bytes are discarded; if that fails the
        // connection closes after the answer.
        if (!bodyIsRead(request) && length && *length > 0 && connection && !connection->discard(std::uint64_t(*length)))
            closeAfterAnswer(response);
        return false;
    }

    // The body is never kept: thrown away when its length is known and bounded, so that the
    // client reads the answer; otherwise left unread, and the connection closes.
    TlsConnection *connection = TlsConnection::current();
    // A declared 5,000,000 bytes is at most 64 MiB, so it is discarded and the connection stays
    // open. A declared 100,000,000 bytes, a chunked body with no length, or an unparsable length
    // closes it instead. A length of 0 needs neither.
    const bool drained = length && *length >= 0 && std::uint64_t(*length) <= drainLimit && connection
        && connection->discard(std::uint64_t(*length));
    if (!drained && (!length || *length != 0))
        closeAfterAnswer(response);
    // Marked so that explain, should the library fail later on this request, leaves this refusal
    // as it is.
    if (connection)
        connection->markAnswered();
    answerWith(*refusal, response);
    return true;
}

// False when an answer was already written, so the library keeps that answer. An exceeded body
// budget wins over any status: a chunked body past the budget gets 413 whatever the library set.
// Other statuses keep their number inside the envelope.
bool AccountServer::explain(httplib::Response &response)
{
    TlsConnection *connection = TlsConnection::current();
    if (connection && connection->answered())
        return false;
    ApiReply reply;
    if (connection && connection->bodyOverBudget())
        reply = payloadTooLarge();
    else if (response.status == 400)
        reply = ApiReply::invalid(QStringLiteral("The request could not be read: its start line, headers or body framing is malformed."));
    else if (response.status == 404)
        reply = ApiReply::notFound();
    else if (response.status == 414)
        reply = ApiReply::error(414, QStringLiteral("uri_too_long"), QStringLiteral("The request's address is too long."));
    else
        reply = ApiReply::error(response.status, QStringLiteral("http_error"), QStringLiteral("The request could not be served."));
    // Whatever the library could not read is still on the wire.
    closeAfterAnswer(response);
    answerWith(reply, response);
    return true;
}

// Control paths are handled before the switches and the body-fault checks. Elsewhere the delay
// comes first, then an override, which replaces even a 413, then the two faults, and only then the
// normal answer.
void AccountServer::serve(const httplib::Request &httpRequest, httplib::Response &response, const QByteArray &body, BodyFault fault)
{
    const ApiRequest request = toApiRequest(httpRequest, body);
    if (request.path.startsWith(ControlApi::prefix)) {
        deliver(m_controlApi.handle(request), {}, response);
        return;
    }
    const TestSwitches::ForPath switches = m_switches.forPath(request.path);
    if (switches.delayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(switches.delayMilliseconds));
    if (switches.override) {
        ApiReply reply;
        reply.status = switches.override->status;
        reply.body = switches.override->body;
        reply.contentType = switches.override->contentType;
        deliver(reply, switches, response);
        return;
    }
    if (fault == BodyFault::TooLarge) {
        deliver(payloadTooLarge(), switches, response);
        return;
    }
    if (fault == BodyFault::Unreadable) {
        deliver(ApiReply::invalid(QStringLiteral("The request body could not be read: it is malformed or cut short.")), switches, response);
        return;
    }
    deliver(answer(request), switches, response);
}

// HEAD is routed as GET. /v1/releases takes only GET and gives 405 with Allow: GET for anything
// else. A non-GET under /packages/ falls through to the account API.
ApiReply AccountServer::answer(const ApiRequest &request)
{
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    if (request.path == "/v1/releases") {
        if (method != "GET") {
            ApiReply reply = ApiReply::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("This address does not take that method."));
            reply.allow = "GET";
            return reply;
        }
        return releases();
    }
    if (request.path.startsWith("/packages/") && method == "GET")
        return package(QString::fromUtf8(request.path.mid(10)));
    if (auto reply = m_accountApi.handle(request))
        return *reply;
    return ApiReply::notFound();
}

ApiReply AccountServer::releases()
{
    const auto current = m_releases.current();
    if (!current)
        return ApiReply::error(503, QStringLiteral("releases_unavailable"), QStringLiteral("No releases are published."));
    if (const QString *error = std::get_if<QString>(&*current))
        return ApiReply::error(500, QStringLiteral("releases_invalid"), *error);
    const QString base = QStringLiteral("https://127.0.0.1:%1/packages").arg(m_port);
    auto document = std::get<ReleaseCatalog>(*current).document(base, QDateTime::currentDateTimeUtc(), m_options.catalogLifetimeSeconds, m_digests);
    if (const QString *error = std::get_if<QString>(&document))
        return ApiReply::error(500, QStringLiteral("releases_invalid"), *error);
    return ApiReply::json(200, std::get<QJsonObject>(document));
}

// A missing or broken catalogue, an unknown name, or a path that is no longer a regular file all
// give 404. The size is read now and becomes the answer's length.
ApiReply AccountServer::package(const QString &name)
{
    const auto current = m_releases.current();
    if (!current || !std::holds_alternative<ReleaseCatalog>(*current))
        return ApiReply::notFound();
    const QString path = std::get<ReleaseCatalog>(*current).packages().value(name);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return ApiReply::notFound();
    return ApiReply::file(info.absoluteFilePath(), info.size());
}

// Marks the connection answered first, so explain leaves this answer alone. With dropMidBody only
// half is sent: of 1,001 bytes, 500 go out and then the provider returns false.
void AccountServer::deliver(const ApiReply &reply, const TestSwitches::ForPath &switches, httplib::Response &response)
{
    if (TlsConnection *connection = TlsConnection::current())
        connection->markAnswered();
    response.status = reply.status;
    if (!reply.allow.isEmpty())
        response.set_header("Allow", reply.allow.toStdString());
    const std::string contentType = reply.contentType.toStdString();
    const bool fromFile = !reply.filePath.isEmpty();
    const size_t total = fromFile ? size_t(reply.fileSize) : size_t(reply.body.size());

    auto source = std::make_shared<BodySource>(reply);
    const size_t end = switches.dropMidBody ? total / 2 : total;
    if (switches.omitContentLength) {
        // No length: the body ends when the connection closes.
        response.set_header("Connection", "close");
        // Returning false at the end is what makes the library close the connection; a
        // finished body would leave it open for the next request and the client waiting.
        response.set_content_provider(contentType, [source, end](size_t offset, httplib::DataSink &sink) {
            if (offset >= end)
                return false;
            return source->write(offset, std::min<size_t>(end - offset, streamChunk), sink);
        });
        return;
    }
    // An empty body is set directly, so the length-based provider below never sees a total of 0.
    if (total == 0) {
        response.set_content(std::string(), contentType);
        return;
    }
    response.set_content_provider(total, contentType, [source, end](size_t offset, size_t length, httplib::DataSink &sink) {
        // Returning false ends the connection: past `end` that is the dropped body.
        if (offset >= end)
            return false;
        // Each call sends the smallest of the library's requested length, what remains before end,
        // and 256 KiB.
        return source->write(offset, std::min({length, end - offset, size_t(streamChunk)}), sink);
    });
}
