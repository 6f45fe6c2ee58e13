#pragma once

#include "platform/networktrust.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

class TrustedNetworkManager;

/**
 * @brief Runs build/bin/corvane-account-server for one test and talks to its control calls.
 *
 * `start` makes a private folder with fresh TLS material, a codes file and a control token,
 * starts the server on a free port of 127.0.0.1 and waits for it to listen. The destructor
 * (or `stop`) kills it. Clients trust `caFile()` (for example with
 * `TrustedNetworkManager(NetworkTrust::fromCAFile(server.caFile()).value.value())`, or `trust()`).
 *
 * The calls below block with a local event loop; they are meant for test set-up and checks.
 * Switches are keyed by request path without query, such as "/v1/releases" or
 * "/packages/Yelvan.dmg"; `clearSwitches` removes them all (accounts and scripts stay).
 *
 * Releases folder: see the server's ReleaseCatalog — a `releases.json` with "hub", "engine" and
 * "products" entries, each with "version" and "file" (a package file in the folder) plus any
 * optional catalogue field; the server fills "pkg", "sha256" and "size" unless set.
 */
class TestAccountServer
{
public:
    struct Options {
        QString releasesDir;        ///< published at start when set
        QStringList extraArguments; ///< more server options, e.g. {"--code-lifetime", "1"}
    };

    /// One answer from the server, as a test client saw it.
    struct Response {
        int status = 0; ///< 0 when no HTTP answer arrived
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QHash<QByteArray, QByteArray> headers; ///< lower-case names

        [[nodiscard]] QJsonObject json() const;
        /// The error envelope's code, or empty.
        [[nodiscard]] QString errorCode() const;
        /// The error envelope's message, or none when it is null or missing.
        [[nodiscard]] std::optional<QString> errorMessage() const;
    };

    struct SignIn {
        QString session;
        QString accountId;
    };

    TestAccountServer();
    ~TestAccountServer();
    TestAccountServer(const TestAccountServer &) = delete;
    TestAccountServer &operator=(const TestAccountServer &) = delete;

    /// Starts the server; false with `errorString()` set when it does not come up within 20 seconds.
    bool start(const Options &options = {});
    void stop();
    [[nodiscard]] QString errorString() const { return m_error; }
    /// What the server wrote to standard error so far (for failure messages).
    [[nodiscard]] QString serverLog() const;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    /// https://127.0.0.1:<port>
    [[nodiscard]] QUrl baseUrl() const;
    /// PEM of the CA that issued the server's certificate.
    [[nodiscard]] QString caFile() const;
    [[nodiscard]] NetworkTrust trust() const;
    [[nodiscard]] QString codesFile() const;
    /// The token the control calls need in "X-Control-Token".
    [[nodiscard]] QByteArray controlToken() const { return m_token; }
    /// A scratch folder that lives as long as this object.
    [[nodiscard]] QString workDir() const { return m_dir.path(); }

    /// The newest sign-in code sent to `email` (compared lower-cased), from the codes file.
    [[nodiscard]] std::optional<QString> latestCode(const QString &email) const;
    /// Requests a code for `email`, then verifies it for a device with these keys; none on any failure.
    [[nodiscard]] std::optional<SignIn> signIn(const QString &email, const QString &publicKey, const QString &hwHash);

    // Switches (control calls); each returns true when the server took it.
    bool setOverride(const QString &path, int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    bool clearOverride(const QString &path);
    /// An empty path delays every path without a delay of its own.
    bool setDelay(int milliseconds, const QString &path = {});
    bool setDropMidBody(const QString &path, bool on = true);
    bool setOmitContentLength(const QString &path, bool on = true);
    bool setReleasesDir(const QString &dir);
    bool clearSwitches();
    /// Reports the server received: kind is "crash", "error" or "analytics".
    [[nodiscard]] QJsonArray reports(const QString &kind) const;
    /// The reports of `kind` once there are at least `count`, or those there are after ten seconds.
    [[nodiscard]] QJsonArray waitForReports(const QString &kind, qsizetype count) const;

    /// Sends one request to the server (path under the base URL) and waits up to `timeoutMs`.
    [[nodiscard]] Response send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                                const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 20000) const;

private:
    bool control(const QString &name, const QJsonObject &body) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_token;
    QString m_error;
    mutable std::unique_ptr<TrustedNetworkManager> m_network;
};
