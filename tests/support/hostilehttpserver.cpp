/*
 * Serves HTTPS on localhost and, once a request's headers have ended, answers it with a hostile
 * body. For the floods, answer writes the head, then feed tops the socket up with 64 KiB pieces of
 * spaces each time encrypted bytes are written, until floodBytes have gone out and the connection
 * is closed. For the drip, a timer owned by the socket writes one space per interval under a
 * length the drip takes far longer to reach. m_bodyBytesSent and m_closedConnections hold the
 * counts that tests read.
 */
#include "hostilehttpserver.h"

#include "tests/support/testtls.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace {
constexpr qint64 piece = 64 * 1024;
// Plain and encrypted bytes waiting together are held under four pieces, 256 KiB, which bounds the
// body kept in memory.
constexpr qint64 queuedAtMost = 4 * piece;
}

std::unique_ptr<HostileHttpServer> HostileHttpServer::dripping(std::chrono::milliseconds interval)
{
    auto server = std::make_unique<HostileHttpServer>(Mode::Drip);
    server->dripInterval = interval;
    // Returns null when TLS setup or listening fails.
    return server->start() ? std::move(server) : nullptr;
}

bool HostileHttpServer::start()
{
    const QSslConfiguration tls = TestTls::serverConfiguration();
    if (tls.isNull())
        return false;
    m_server.setSslConfiguration(tls);
    // Port 0 lets the system pick a free port, which url reads back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

HostileHttpServer::HostileHttpServer(Mode mode) : mode(mode)
{
    // A connection is pending only once its handshake is done.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Parented to the server, so sockets still open go with it; a closed one is counted
            // and deleted later.
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++m_closedConnections;
                socket->deleteLater();
            });
            // Shared by the handler's copies; it gathers bytes until the blank line that ends the
            // headers.
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
                // Bytes after the headers are read and dropped, so answer runs once per
                // connection.
                if (received->contains("\r\n\r\n"))
                    return socket->readAll(), void();
                *received += socket->readAll();
                if (received->contains("\r\n\r\n"))
                    answer(socket);
            });
        }
    });
}

void HostileHttpServer::answer(QTcpSocket *socket)
{
    // Closed after the answer, so that a client that read all of it closes the connection too.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\nConnection: close\r\n";
    switch (mode) {
    case Mode::AnnouncedFlood:
        head += "Content-Length: " + QByteArray::number(floodBytes) + "\r\n";
        break;
    case Mode::ChunkedFlood:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case Mode::Drip:
        // A million bytes are announced while one is sent per interval, so the body stays
        // incomplete for as long as a test lasts.
        head += "Content-Length: 1000000\r\n";
        break;
    }
    socket->write(head + "\r\n");
    if (mode == Mode::Drip) {
        drip(socket);
        return;
    }
    // Shared with the signal handler, so each feed call counts down the same value; -1 afterwards
    // makes later calls write nothing.
    auto remaining = std::make_shared<qint64>(floodBytes);
    // The plain bytes are encrypted at once: only the encrypted ones wait for the client.
    connect(static_cast<QSslSocket *>(socket), &QSslSocket::encryptedBytesWritten, this,
            [this, socket, remaining] { feed(socket, *remaining); });
    feed(socket, *remaining);
}

void HostileHttpServer::feed(QTcpSocket *socket, qint64 &remaining)
{
    const auto queued = [socket] { return socket->bytesToWrite() + static_cast<QSslSocket *>(socket)->encryptedBytesToWrite(); };
    // Starting from an empty queue, one call writes four 64 KiB pieces, and later calls refill as
    // encrypted bytes leave.
    while (remaining > 0 && queued() < queuedAtMost) {
        const qint64 size = qMin(piece, remaining);
        // Spaces are valid JSON around a value, so the body parses as far as it goes.
        const QByteArray bytes(size, ' ');
        if (mode == Mode::ChunkedFlood)
            socket->write(QByteArray::number(size, 16) + "\r\n" + bytes + "\r\n");
        else
            socket->write(bytes);
        remaining -= size;
        m_bodyBytesSent += size;
    }
    if (remaining == 0) {
        if (mode == Mode::ChunkedFlood)
            socket->write("0\r\n\r\n");
        // Once the rest has gone out.
        socket->disconnectFromHost();
        remaining = -1;
    }
}

void HostileHttpServer::drip(QTcpSocket *socket)
{
    auto *timer = new QTimer(socket);
    // The guard and the state check stop writes to a socket that is gone or no longer connected.
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, this, [this, guard] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        guard->write(" ");
        ++m_bodyBytesSent;
    });
    timer->start(dripInterval);
}
