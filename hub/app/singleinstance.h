#pragma once

#include "hub/app/instancemessage.h"

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

/**
 * @brief Keeps one hub per user: the first launch listens on a local socket, later launches
 * hand their URL (or "show the window") to it and exit.
 *
 * The socket and its lock live in the user's runtime folder, which only the user can open;
 * the socket itself is user-only too, and each connection's peer must run as the same user.
 * A connection carries one bounded message (see InstanceMessage) and gets "ok" or "refused".
 */
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,   ///< this process is the hub; messages arrive through `messageReceived`
        Secondary, ///< another hub of this user runs; hand it the messages with `deliver`
    };

    /// A claim's outcome, or why the folder cannot be used at all.
    struct Claim {
        std::optional<Role> role;
        QString error;
    };

    static inline const QString socketName = QStringLiteral("com.corvane.hub.socket");
    static inline const QString lockName = QStringLiteral("com.corvane.hub.lock");
    /// Connections that have not sent their message by then are closed.
    static constexpr int messageTimeoutMs = 5000;
    /// More simultaneous connections than this are refused at once.
    static constexpr int maximumConnections = 8;

    /// Works in `folder`; only peers running as `owner` are heard.
    explicit SingleInstance(QString folder, uid_t owner, QObject *parent = nullptr);
    /// Works in `folder` for the user running this process.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// `$XDG_RUNTIME_DIR` when it is an absolute folder of this user that nobody else can open;
    /// otherwise the reason it cannot hold the socket.
    [[nodiscard]] static std::variant<QString, QString> runtimeFolder(const QProcessEnvironment &environment);

    /// Becomes the listening hub, or finds that another one holds the folder.
    [[nodiscard]] Claim claim();
    /// As a secondary: hands each message to the running hub, waiting at most `timeoutMs` in
    /// all; returns why it failed, or an empty string.
    [[nodiscard]] QString deliver(const QList<InstanceMessage> &messages, int timeoutMs = 5000);

    [[nodiscard]] QString socketPath() const;

Q_SIGNALS:
    void messageReceived(const InstanceMessage &message);

private:
    void accept();
    void read(QLocalSocket *socket);
    QString deliverOne(const QByteArray &line, int timeoutMs);

    QString m_folder;
    uid_t m_owner;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
