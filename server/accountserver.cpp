#include "accountserver.h"

#include "tlsmaterial.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <httplib.h>

#include <cstdio>
#include <thread>

namespace {

constexpr qint64 streamChunk = 256 * 1024;
// Bodies up to this size are read and thrown away so the client gets its 413; beyond, the connection ends.
constexpr size_t drainLimit = 64 * 1024 * 1024;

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
    explicit BodySource(const ApiReply &reply) : m_body(reply.body), m_file(reply.filePath) {}

    bool write(size_t offset, size_t length, httplib::DataSink &sink)
    {
        if (m_file.fileName().isEmpty())
            return sink.write(m_body.constData() + offset, length);
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return false;
        if (m_file.pos() != qint64(offset) && !m_file.seek(qint64(offset)))
            return false;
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
    if (!m_options.releasesDir.isEmpty()) {
        if (const auto error = m_releases.set(m_options.releasesDir))
            return error;
    }

    m_http = std::make_unique<httplib::SSLServer>(QFile::encodeName(certificate).constData(), QFile::encodeName(key).constData());
    if (!m_http->is_valid())
        return QStringLiteral("Cannot use the TLS certificate %1 with the key %2.").arg(certificate, key);

    // Idle keep-alive connections hold a thread each; clients open several.
    m_http->new_task_queue = [] { return new httplib::ThreadPool(64); };
    m_http->set_keep_alive_max_count(1000);
    m_http->set_tcp_nodelay(true);
    m_http->set_read_timeout(30);
    // A client that reads a large package slowly must not be cut off.
    m_http->set_write_timeout(120);
    m_http->set_payload_max_length(drainLimit);

    const auto withoutBody = [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response, QByteArray::fromStdString(request.body), request.body.size() > size_t(maximumBodySize));
    };
    const auto withBody = [this](const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader) {
        QByteArray body;
        bool tooLarge = false;
        const bool complete = reader([&](const char *data, size_t length) {
            if (!tooLarge && body.size() + qsizetype(length) <= maximumBodySize) {
                body.append(data, qsizetype(length));
            } else {
                tooLarge = true;
                body.clear();
            }
            return true;
        });
        if (!complete) {
            // The rest of the body is still on the wire: this connection cannot carry another request.
            response.set_header("Connection", "close");
            tooLarge = true;
        }
        serve(request, response, body, tooLarge);
    };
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

std::optional<int> AccountServer::bind()
{
    const int port = m_options.port == 0 ? m_http->bind_to_any_port("127.0.0.1")
                                         : (m_http->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1);
    if (port <= 0)
        return std::nullopt;
    m_port = port;
    return port;
}

bool AccountServer::listen()
{
    return m_http->listen_after_bind();
}

void AccountServer::serve(const httplib::Request &httpRequest, httplib::Response &response, const QByteArray &body, bool bodyTooLarge)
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
    if (bodyTooLarge) {
        deliver(ApiReply::error(413, QStringLiteral("payload_too_large"), QStringLiteral("The request body is larger than 4 MiB.")), switches, response);
        return;
    }
    deliver(answer(request), switches, response);
}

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

void AccountServer::deliver(const ApiReply &reply, const TestSwitches::ForPath &switches, httplib::Response &response)
{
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
    if (total == 0) {
        response.set_content(std::string(), contentType);
        return;
    }
    response.set_content_provider(total, contentType, [source, end](size_t offset, size_t length, httplib::DataSink &sink) {
        // Returning false ends the connection: past `end` that is the dropped body.
        if (offset >= end)
            return false;
        return source->write(offset, std::min({length, end - offset, size_t(streamChunk)}), sink);
    });
}
