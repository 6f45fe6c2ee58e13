/*
 * Generates a throwaway certificate and key with the openssl tool, then runs a Qt HTTPS server on
 * a free loopback port that answers the two catalogue routes. Every request is recorded before it
 * is answered with whatever status and body respond() last set, so a test sets the answer first
 * and reads requests() after its check. start() must succeed before baseUrl(), caFile() or trust()
 * return anything usable.
 */
#pragma once

// A small HTTPS server on loopback that serves the release catalogue for the hub model's tests,
// with a certificate made for the test by the openssl command line.

#include "platform/networktrust.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

class CatalogueServer
{
public:
    struct Request {
        QString path;
        QByteArray method;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Header names are compared without regard to case, as HTTP treats them, so a recorded
        // "authorization" header matches a query for "Authorization".
        [[nodiscard]] bool hasHeader(const QByteArray &name) const
        {
            for (const auto &header : headers)
                if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        }
    };

    /// Makes a self-signed certificate for 127.0.0.1; false (with a test failure) when openssl fails.
    bool start()
    {
        if (!m_folder.isValid())
            return false;
        const QString key = m_folder.filePath(QStringLiteral("key.pem"));
        const QString cert = m_folder.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        // waitForFinished() is false on the 30 s timeout or when openssl could not start, so a
        // missing tool also ends here, with its stderr in the warning.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            qWarning("openssl failed: %s", openssl.readAllStandardError().constData());
            return false;
        }
        QFile certFile(cert), keyFile(key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        // QSsl::Ec has to match the ec key type requested from openssl above, or the key will not
        // load.
        const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        m_caFile = cert;

        // Each request is recorded first and then answered with m_status and m_body as they stand
        // at call time, so a later respond() changes the next answer without registering the
        // routes again.
        auto respond = [this](const QHttpServerRequest &request) {
            m_requests.append({request.url().path(), methodName(request.method()), request.headers()});
            return QHttpServerResponse(QByteArrayLiteral("application/json"), m_body,
                                       QHttpServerResponse::StatusCode(m_status));
        };
        // Both routes share one handler, so a base URL carrying an /api path is served as well as
        // a bare host.
        m_server.route(QStringLiteral("/v1/releases"), respond);
        m_server.route(QStringLiteral("/api/v1/releases"), respond);
        m_server.sslSetup(m_certificate, privateKey);
        // Port 0 lets the system choose a free port; listen() returns 0 on failure, which start()
        // reports as false.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        return m_port != 0;
    }

    [[nodiscard]] QUrl baseUrl() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port)); }
    [[nodiscard]] QString caFile() const { return m_caFile; }
    /// Trust that accepts this server's certificate.
    [[nodiscard]] NetworkTrust trust() const { return NetworkTrust({m_certificate}); }

    void respond(int status, const QByteArray &body)
    {
        m_status = status;
        m_body = body;
    }
    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }

private:
    static QByteArray methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Head: return "HEAD";
        // Any other method is recorded as OTHER, so a comparison against "GET" fails for it.
        default: return "OTHER";
        }
    }

    // Holds key.pem and cert.pem; the folder and both files are removed when the server is
    // destroyed.
    QTemporaryDir m_folder;
    QHttpServer m_server;
    QSslCertificate m_certificate;
    QString m_caFile;
    quint16 m_port = 0;
    // Until respond() is called, answers are 200 with an empty body.
    int m_status = 200;
    QByteArray m_body;
    QList<Request> m_requests;
};
