/*
 * Makes one process per user the hub. claim takes a lock file in the given folder and, while
 * holding it, listens on a user-only local socket there. A later launch that finds the lock held
 * uses deliver to send each message as one newline-ended line and waits for an ok or refused line.
 * On the listening side, each connection is checked against a connection cap and the peer's user
 * id, buffers its bytes in dynamic properties, and is answered once before being closed.
 */
#include "hub/app/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray okReply = "ok\n";
const QByteArray refusedReply = "refused\n";

// The kernel reports the connected peer's user id. A failure gives nullopt, which never equals the
// owner, so that peer is turned away.
std::optional<uid_t> peerUid(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

}

SingleInstance::SingleInstance(QString folder, uid_t owner, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_owner(owner)
{
}

SingleInstance::SingleInstance(QString folder, QObject *parent) : SingleInstance(std::move(folder), ::getuid(), parent) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

// Both alternatives are QString, so each return names its index: 0 holds the cleaned folder, 1 the
// reason it cannot be used.
std::variant<QString, QString> SingleInstance::runtimeFolder(const QProcessEnvironment &environment)
{
    using Result = std::variant<QString, QString>;
    const QString folder = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return Result(std::in_place_index<1>, QStringLiteral("XDG_RUNTIME_DIR is not set to an absolute folder."));
    struct stat st = {};
    // lstat does not follow links, so a symbolic link to a folder fails the folder check below.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return Result(std::in_place_index<1>,
                      QStringLiteral("%1 cannot be used: %2.").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(st.st_mode))
        return Result(std::in_place_index<1>, QStringLiteral("%1 is not a folder.").arg(folder));
    if (st.st_uid != ::getuid())
        return Result(std::in_place_index<1>, QStringLiteral("%1 belongs to another user.").arg(folder));
    // Any group or other permission bit rejects the folder: 0700 passes, 0750 does not.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return Result(std::in_place_index<1>, QStringLiteral("%1 can be opened by other users.").arg(folder));
    return Result(std::in_place_index<0>, QDir::cleanPath(folder));
}

QString SingleInstance::socketPath() const
{
    return m_folder + QLatin1Char('/') + socketName;
}

SingleInstance::Claim SingleInstance::claim()
{
    auto lock = std::make_unique<QLockFile>(m_folder + QLatin1Char('/') + lockName);
    // The lock is stale only when its process is gone, never by age: a hub runs for days.
    lock->setStaleLockTime(0);
    // LockFailedError means another process holds the lock, so this one is secondary. Any other
    // error leaves the role empty and returns a message.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return {Role::Secondary, {}};
        return {std::nullopt, QStringLiteral("The lock in %1 cannot be taken.").arg(m_folder)};
    }
    // Whoever holds the lock owns the socket name, so a socket left by a crashed hub can go.
    QLocalServer::removeServer(socketPath());
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        const QString error = QStringLiteral("Cannot listen on %1: %2").arg(socketPath(), server->errorString());
        delete server;
        return {std::nullopt, error};
    }
    // Reached only once listening works. On failure, the lock is released when its unique pointer
    // goes out of scope.
    m_lock = std::move(lock);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return {Role::Primary, {}};
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The count includes this socket and any earlier one still awaiting deletion. With eight
        // open, the ninth sees nine and is aborted.
        const int open = int(m_server->findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly).size());
        if (open > maximumConnections || peerUid(*socket) != m_owner) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The socket is the timer's context, so the abort is skipped if the socket was deleted
        // first.
        QTimer::singleShot(messageTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes that arrived before readyRead was connected would otherwise never be read.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    QByteArray buffer = socket->property("buffer").toByteArray();
    // Reads at most one byte past the limit. With a limit of 100, a 100-byte message and its
    // newline fill 101 bytes. A buffer of 100 bytes without a newline ends the wait and is
    // refused.
    buffer += socket->read(InstanceMessage::maximumSize - buffer.size() + 1);
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0 && buffer.size() < InstanceMessage::maximumSize) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("answered", true);
    const std::optional<InstanceMessage> message = end < 0 ? std::nullopt : InstanceMessage::decode(buffer.left(end));
    socket->write(message ? okReply : refusedReply);
    socket->disconnectFromServer();
    if (message)
        Q_EMIT messageReceived(*message);
}

QString SingleInstance::deliver(const QList<InstanceMessage> &messages, int timeoutMs)
{
    // One deadline covers all messages, so each later message gets only the time the earlier ones
    // left.
    const QDeadlineTimer deadline(timeoutMs);
    for (const InstanceMessage &message : messages) {
        const std::optional<QByteArray> line = message.encode();
        if (!line)
            return QStringLiteral("The address is too long or holds control characters.");
        const QString error = deliverOne(*line, int(deadline.remainingTime()));
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QString SingleInstance::deliverOne(const QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    // The running hub may still be starting: it holds the lock before it listens.
    for (;;) {
        socket.connectToServer(socketPath());
        // Each attempt waits at most 500 ms, then 50 ms pass before the next one, until the
        // deadline runs out.
        if (socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 500))))
            break;
        if (deadline.hasExpired())
            return QStringLiteral("Corvane is already running but does not answer.");
        QThread::msleep(50);
    }
    // Checked before the message is written, so nothing is sent to a server run by another user.
    if (peerUid(socket) != m_owner)
        return QStringLiteral("The running Corvane belongs to another user.");
    socket.write(line);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return QStringLiteral("Corvane is already running but does not answer.");
    QByteArray reply;
    // Reading stops at a newline, at 64 bytes, or when no data comes before the deadline.
    while (!reply.endsWith('\n') && reply.size() < 64) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.read(64);
    }
    // Only the exact ok or refused line counts. A partial or longer reply is treated as no answer.
    if (reply == okReply)
        return {};
    if (reply == refusedReply)
        return QStringLiteral("The running Corvane refused the request.");
    return QStringLiteral("Corvane is already running but does not answer.");
}
