#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

/// A loopback server that takes connections and says nothing until told to hang up: a
/// download from it stays under way as long as a test needs.
class SilentServer : public QObject
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_held << socket;
        });
    }

    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    /// An https address on this server.
    [[nodiscard]] QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    /// Whether a client has connected.
    [[nodiscard]] bool connected() const { return !m_held.isEmpty(); }
    /// Drops every connection and takes no more.
    void hangUp()
    {
        for (QTcpSocket *socket : std::as_const(m_held))
            socket->abort();
        m_server.close();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};
