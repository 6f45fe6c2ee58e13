#include "hostilehttpserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {
constexpr qint64 piece = 64 * 1024;
constexpr qint64 queuedAtMost = 4 * piece;
}

std::unique_ptr<HostileHttpServer> HostileHttpServer::dripping(std::chrono::milliseconds interval)
{
    auto server = std::make_unique<HostileHttpServer>(Mode::Drip);
    server->dripInterval = interval;
    return server->start() ? std::move(server) : nullptr;
}

HostileHttpServer::HostileHttpServer(Mode mode) : mode(mode)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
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
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n";
    switch (mode) {
    case Mode::AnnouncedFlood:
        head += "Content-Length: " + QByteArray::number(floodBytes) + "\r\n";
        break;
    case Mode::ChunkedFlood:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case Mode::Drip:
        head += "Content-Length: 1000000\r\n";
        break;
    }
    socket->write(head + "\r\n");
    if (mode == Mode::Drip) {
        drip(socket);
        return;
    }
    auto remaining = std::make_shared<qint64>(floodBytes);
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, remaining] { feed(socket, *remaining); });
    feed(socket, *remaining);
}

void HostileHttpServer::feed(QTcpSocket *socket, qint64 &remaining)
{
    while (remaining > 0 && socket->bytesToWrite() < queuedAtMost) {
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
    if (remaining == 0 && mode == Mode::ChunkedFlood) {
        socket->write("0\r\n\r\n");
        remaining = -1;
    }
}

void HostileHttpServer::drip(QTcpSocket *socket)
{
    auto *timer = new QTimer(socket);
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, this, [this, guard] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        guard->write(" ");
        ++m_bodyBytesSent;
    });
    timer->start(dripInterval);
}
