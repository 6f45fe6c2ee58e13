/*
 * Runs the project's account server as a child process in a temporary folder and drives it over
 * HTTPS for tests. start() hands the server a TLS folder, port 0, a codes file and a random
 * control token. It reads the chosen port from the first line of standard output, then builds a
 * TrustedNetworkManager from the CA the server wrote. Every later call goes through send(), which
 * blocks on a local event loop. The control helpers post JSON to /control/<name> with the token,
 * and signIn() chains the email start call, a codes-file lookup and the verify call.
 */
#include "testaccountserver.h"

#include "platform/trustednetworkmanager.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QTest>

namespace {

// Returns an empty array when the file is missing or unreadable. Callers read that as "no output
// yet" or "no codes".
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

QJsonObject TestAccountServer::Response::json() const
{
    // A body that is not a JSON object, including an empty body, gives an empty object, so the
    // accessors below answer empty rather than fail.
    return QJsonDocument::fromJson(body).object();
}

QString TestAccountServer::Response::errorCode() const
{
    return json().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
}

std::optional<QString> TestAccountServer::Response::errorMessage() const
{
    const QJsonValue message = json().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    // Only a JSON string counts; null, a number or a missing field gives none.
    return message.isString() ? std::optional<QString>(message.toString()) : std::nullopt;
}

TestAccountServer::TestAccountServer() = default;

TestAccountServer::~TestAccountServer()
{
    stop();
}

bool TestAccountServer::start(const Options &options)
{
    // Stopping first lets start() run again on a live server. The same temporary folder is reused,
    // and the codes file is not cleared here.
    stop();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    // A fresh token for each start: the 64-bit random number written in base 16, so for example
    // 255 becomes "ff".
    m_token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QStringList arguments{QStringLiteral("--make-tls"), m_dir.filePath(QStringLiteral("tls")),
                          QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--codes-file"), codesFile(),
                          QStringLiteral("--control-token"), QString::fromLatin1(m_token)};
    if (!options.releasesDir.isEmpty())
        arguments << QStringLiteral("--releases") << options.releasesDir;
    // Extra arguments come last, after the fixed options and the releases folder.
    arguments << options.extraArguments;

    // Output goes to files so the server never blocks on a pipe nobody reads.
    const QString out = m_dir.filePath(QStringLiteral("server.out"));
    // Removed so that the port loop below cannot read a first line left by an earlier run.
    QFile::remove(out);
    m_process.setStandardOutputFile(out);
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
    m_process.start(TestPaths::program(QStringLiteral("corvane-account-server")), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start the account server: %1").arg(m_process.errorString());
        return false;
    }
    // Polls the output file until the server has written a full first line. The text before the
    // first line feed must parse as a non-zero port: for example, "43817\n" gives 43817. An empty
    // first line (end 0) keeps the loop waiting, and any other line stops the server and fails.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QByteArray output = readFile(out);
        const qsizetype end = output.indexOf('\n');
        if (end > 0) {
            bool ok = false;
            m_port = quint16(output.left(end).trimmed().toUInt(&ok));
            if (ok && m_port > 0)
                break;
            m_error = QStringLiteral("unexpected first line from the account server: %1").arg(QString::fromUtf8(output.left(end)));
            stop();
            return false;
        }
        // waitForFinished(20) also paces the loop, waiting 20 ms between reads. If the process has
        // ended, the error carries its standard error.
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20)) {
            m_error = QStringLiteral("the account server stopped: %1").arg(serverLog());
            return false;
        }
    }
    // Reached when the 20 s deadline ran out before any line appeared.
    if (m_port == 0) {
        m_error = QStringLiteral("the account server did not report its port in time");
        stop();
        return false;
    }
    // A CA file that cannot be loaded fails start with the loader's error and stops the server.
    const auto trustResult = NetworkTrust::fromCAFile(caFile());
    if (!trustResult) {
        m_error = trustResult.error;
        stop();
        return false;
    }
    // Replaces any manager from an earlier start, so requests trust the CA of the current run.
    m_network = std::make_unique<TrustedNetworkManager>(*trustResult.value);
    return true;
}

void TestAccountServer::stop()
{
    // Kills rather than asking the server to stop. The port is zeroed even when nothing was
    // running, so baseUrl() then points at port 0.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    m_port = 0;
}

QString TestAccountServer::serverLog() const
{
    return QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("server.err"))));
}

QUrl TestAccountServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
}

QString TestAccountServer::caFile() const
{
    return m_dir.filePath(QStringLiteral("tls/ca.pem"));
}

NetworkTrust TestAccountServer::trust() const
{
    // An unreadable CA file gives a default NetworkTrust rather than an error.
    return NetworkTrust::fromCAFile(caFile()).value.value_or(NetworkTrust());
}

QString TestAccountServer::codesFile() const
{
    return m_dir.filePath(QStringLiteral("codes.txt"));
}

// Scans the whole codes file, one "email code" pair per line, and keeps the last match so the
// newest code wins. Lines without exactly two space-separated fields are skipped. Only the wanted
// address is lower-cased, so a file entry with capitals never matches.
std::optional<QString> TestAccountServer::latestCode(const QString &email) const
{
    std::optional<QString> code;
    const QString wanted = email.toLower();
    for (const QByteArray &line : readFile(codesFile()).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && QString::fromUtf8(fields[0]) == wanted)
            code = QString::fromUtf8(fields[1]);
    }
    return code;
}

std::optional<TestAccountServer::SignIn> TestAccountServer::signIn(const QString &email, const QString &publicKey, const QString &hwHash)
{
    const Response started = send("POST", QStringLiteral("/v1/auth/email/start"),
                                  QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}).toJson(QJsonDocument::Compact),
                                  {{"Content-Type", "application/json"}});
    // Read right after the start call returns. A missing code gives none, just as a non-200 start
    // does.
    const auto code = latestCode(email);
    if (started.status != 200 || !code)
        return std::nullopt;
    // These fields match TestDeviceKey::device(), so tests can pass that class's publicKey() and
    // hwHash() here.
    const QJsonObject device{{QStringLiteral("name"), QStringLiteral("Test Machine")},
                             {QStringLiteral("model"), QStringLiteral("TestModel1,1")},
                             {QStringLiteral("osVersion"), QStringLiteral("12.0.0")},
                             {QStringLiteral("hwHash"), hwHash},
                             {QStringLiteral("publicKey"), publicKey}};
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("code"), *code},
                           {QStringLiteral("client"), QStringLiteral("device")},
                           {QStringLiteral("device"), device}};
    const Response verified = send("POST", QStringLiteral("/v1/auth/email/verify"), QJsonDocument(body).toJson(QJsonDocument::Compact),
                                   {{"Content-Type", "application/json"}});
    if (verified.status != 200)
        return std::nullopt;
    const QJsonObject answer = verified.json();
    // A missing session or accountId field gives an empty string, not none.
    return SignIn{answer.value(QStringLiteral("session")).toString(), answer.value(QStringLiteral("accountId")).toString()};
}

bool TestAccountServer::control(const QString &name, const QJsonObject &body) const
{
    // Every control call carries the token from start(). A failure is logged with its status and
    // body as well as returned as false.
    const Response response = send("POST", QStringLiteral("/control/") + name, QJsonDocument(body).toJson(QJsonDocument::Compact),
                                   {{"X-Control-Token", m_token}, {"Content-Type", "application/json"}});
    if (response.status != 200)
        qWarning("TestAccountServer: control call %s failed: %d %s", qPrintable(name), response.status, response.body.constData());
    return response.status == 200;
}

bool TestAccountServer::setOverride(const QString &path, int status, const QByteArray &body, const QByteArray &contentType)
{
    // Sends all four fields. clearOverride() sends the same call with the path alone.
    return control(QStringLiteral("override"), {{QStringLiteral("path"), path},
                                                {QStringLiteral("status"), status},
                                                {QStringLiteral("body"), QString::fromUtf8(body)},
                                                {QStringLiteral("contentType"), QString::fromUtf8(contentType)}});
}

bool TestAccountServer::clearOverride(const QString &path)
{
    return control(QStringLiteral("override"), {{QStringLiteral("path"), path}});
}

bool TestAccountServer::setDelay(int milliseconds, const QString &path)
{
    // The milliseconds are always sent; the path only when one is given.
    QJsonObject body{{QStringLiteral("milliseconds"), milliseconds}};
    if (!path.isEmpty())
        body.insert(QStringLiteral("path"), path);
    return control(QStringLiteral("delay"), body);
}

bool TestAccountServer::setDropMidBody(const QString &path, bool on)
{
    return control(QStringLiteral("drop-mid-body"), {{QStringLiteral("path"), path}, {QStringLiteral("enabled"), on}});
}

bool TestAccountServer::setOmitContentLength(const QString &path, bool on)
{
    return control(QStringLiteral("omit-content-length"), {{QStringLiteral("path"), path}, {QStringLiteral("enabled"), on}});
}

bool TestAccountServer::setReleasesDir(const QString &dir)
{
    return control(QStringLiteral("releases"), {{QStringLiteral("dir"), dir}});
}

bool TestAccountServer::clearSwitches()
{
    // An empty object as the body.
    return control(QStringLiteral("clear"), {});
}

QJsonArray TestAccountServer::reports(const QString &kind) const
{
    const Response response = send("GET", QStringLiteral("/control/reports/") + kind, {}, {{"X-Control-Token", m_token}});
    return response.json().value(QStringLiteral("reports")).toArray();
}

QJsonArray TestAccountServer::waitForReports(const QString &kind, qsizetype count) const
{
    QJsonArray found;
    const QDeadlineTimer deadline(10000);
    // Re-queries every 50 ms; qWait keeps the event loop turning meanwhile. After 10 s it returns
    // whatever it last got, which may be fewer than count.
    while ((found = reports(kind)).size() < count && !deadline.hasExpired())
        QTest::qWait(50);
    return found;
}

TestAccountServer::Response TestAccountServer::send(const QByteArray &method, const QString &path, const QByteArray &body,
                                                    const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs) const
{
    Response response;
    // Before a successful start there is no manager, so the response carries status 0 and a
    // protocol failure and no request is made.
    if (!m_network) {
        response.error = QNetworkReply::ProtocolFailure;
        response.errorString = QStringLiteral("the account server is not running");
        return response;
    }
    // The path is appended to the base URL's text, so it should begin with a slash and may carry a
    // query.
    QNetworkRequest request(QUrl(baseUrl().toString() + path));
    // Always goes to the network, so a cached answer never hides the server's current switches.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // On timeout the reply is aborted, which finishes it and ends the loop. The response then has
    // the abort error, and status 0 if no headers had arrived.
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished will not emit finished again, so the loop is skipped.
    if (!reply->isFinished())
        loop.exec();
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    response.error = reply->error();
    response.errorString = reply->errorString();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.insert(name.toLower(), value);
    delete reply;
    return response;
}
