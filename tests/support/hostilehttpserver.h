#pragma once

#include <QObject>
#include <QSslServer>
#include <QUrl>

#include <chrono>
#include <memory>

class QTcpSocket;


/**
 * @brief An HTTPS server on 127.0.0.1 (trusted through TestTls::trust()) that answers every
 * request in a way a client must survive: a huge body (with its length announced, or chunked) generated as the client
 * reads, or a body dripped one byte at a time.
 *
 * It never holds more than a few hundred KiB of the body itself, so a test can measure the
 * client's memory in the same process.
 */
class HostileHttpServer : public QObject
{
public:
    enum class Mode { AnnouncedFlood, ChunkedFlood, Drip };

    Mode mode = Mode::AnnouncedFlood;
    int status = 200;
    /// The body's size for the floods.
    qint64 floodBytes = 64LL * 1024 * 1024;
    /// The pause between two bytes of a drip.
    std::chrono::milliseconds dripInterval = std::chrono::seconds(1);

    explicit HostileHttpServer(Mode mode = Mode::AnnouncedFlood);
    /// A server that drips a byte every `interval`; none when it cannot listen.
    [[nodiscard]] static std::unique_ptr<HostileHttpServer> dripping(std::chrono::milliseconds interval);
    bool start();
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort())); }
    /// Body bytes written to clients so far (chunk framing not counted).
    [[nodiscard]] qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    /// Whether a drip went on for several bytes (so that only a deadline can have ended it).
    [[nodiscard]] bool keptDripping() const { return m_bodyBytesSent >= 2; }
    /// Connections that the client has closed, for clients whose end the test cannot await.
    [[nodiscard]] int closedConnections() const { return m_closedConnections; }

private:
    void answer(QTcpSocket *socket);
    void feed(QTcpSocket *socket, qint64 &remaining);
    void drip(QTcpSocket *socket);

    QSslServer m_server;
    qint64 m_bodyBytesSent = 0;
    int m_closedConnections = 0;
};

Q_DECLARE_METATYPE(HostileHttpServer::Mode)
