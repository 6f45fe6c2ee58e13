#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "tests/support/testtls.h"

#include <functional>
#include <memory>

/**
 * An HTTPS server on 127.0.0.1 (trusted through TestTls::trust()) that records each request byte
 * for byte (headers in the order they came) and answers with whatever raw response the test
 * scripts, then closes. A plain one (plain HTTP) shows what a client sends in the clear.
 */
class RawHttpServer : public QObject
{
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers; ///< as sent, names lower-cased
        QByteArray body;

        [[nodiscard]] QList<QByteArray> headerNames() const
        {
            QList<QByteArray> names;
            for (const auto &header : headers)
                names << header.first;
            return names;
        }
        [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const
        {
            for (const auto &header : headers) {
                if (header.first == name)
                    return header.second;
            }
            return std::nullopt;
        }
    };

    /// Makes the raw answer to a request; an empty answer leaves the connection open, unanswered.
    std::function<QByteArray(const Request &)> respond = [](const Request &) { return answer(200, R"({"ok":true})"); };
    QList<Request> requests;
    /// Milliseconds to wait before answering.
    int answerDelay = 0;
    /// Requests for this target wait for `releaseHeld`, however long that takes.
    QByteArray holdTarget;

    /// Answers the held requests now; one whose answer is empty gets its connection closed instead.
    void releaseHeld()
    {
        for (const auto &[socket, response] : std::exchange(m_held, {})) {
            if (!socket)
                continue;
            socket->write(response);
            socket->disconnectFromHost();
        }
    }
    [[nodiscard]] qsizetype heldCount() const { return m_held.size(); }

    enum class Transport { Tls, Plain };

    bool start()
    {
        if (auto *tls = qobject_cast<QSslServer *>(m_server.get())) {
            const QSslConfiguration configuration = TestTls::serverConfiguration();
            if (configuration.isNull())
                return false;
            tls->setSslConfiguration(configuration);
        }
        return m_server->listen(QHostAddress::LocalHost, 0);
    }
    [[nodiscard]] QUrl url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        const QString scheme = m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http");
        return QUrl(QStringLiteral("%1://%2:%3").arg(scheme, host).arg(m_server->serverPort()));
    }

    static QByteArray answer(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    explicit RawHttpServer(Transport transport = Transport::Tls)
        : m_transport(transport),
          m_server(transport == Transport::Tls ? std::unique_ptr<QTcpServer>(std::make_unique<QSslServer>())
                                               : std::make_unique<QTcpServer>())
    {
        // A TLS server has a connection pending only once its handshake is done.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
            if (request.headers.last().first == "content-length")
                length = request.headers.last().second.toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        requests << request;
        const QByteArray response = respond(request);
        if (!holdTarget.isEmpty() && request.target == holdTarget) {
            m_held.append({socket, response});
            return;
        }
        if (response.isEmpty())
            return;
        QTimer::singleShot(answerDelay, socket, [socket, response] {
            socket->write(response);
            socket->disconnectFromHost();
        });
    }

    Transport m_transport;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
};
