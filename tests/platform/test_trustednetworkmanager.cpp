/*
 * Tests that TrustedNetworkManager verifies HTTPS peers only against the anchors its NetworkTrust
 * carries: the system store, plus the certificates of a configured CA file if there is one.
 * initTestCase uses the openssl command-line tool to build two CAs, four server certificates and
 * two malformed PEM files in one temporary folder that all tests share. Each test loads a trust
 * from those files, gives it to a manager, and sends requests to a TinyTlsServer presenting a
 * chosen certificate. Test slots run in the order they are declared, and two depend on it: the
 * first expects no TLS library to be mapped yet, and the second expects the static
 * systemStoreReads() count to still be zero.
 */
#include "platform/bundlesettings.h"
#include "platform/networktrust.h"
#include "platform/trustednetworkmanager.h"

#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

// A one-answer HTTPS server presenting a chosen certificate.
class TinyTlsServer : public QObject
{
    Q_OBJECT
public:
    // Loads a PEM certificate and a PEM private key read as an EC key, as makeCA and makeServer
    // produce with P-256. It then installs the connection handling and listens. It returns false
    // if either file cannot be opened or if listening fails.
    bool start(const QString &certFile, const QString &keyFile)
    {
        QFile cert(certFile), key(keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        m_server.setSslConfiguration(config);
        // Each accepted socket gets its own handlers, which use the socket as context, so they go
        // away when the socket is deleted.
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Answers only once a read contains the blank line that ends a request head.
                    // The requests sent here carry no body, so nothing more is read.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The fixed two-byte body "ok" is what the accepted rows compare against.
                    // Connection: close ends each exchange after one answer.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
                // Each socket is freed once the client has disconnected.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Handshake failures are the expected outcome of most rows; keep them quiet.
        connect(&m_server, &QSslServer::errorOccurred, this, [](QSslSocket *, QAbstractSocket::SocketError) {});
        // Port 0 lets the system pick a free port, which port() reads back.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
};

class TestTrustedNetworkManager : public QObject
{
    Q_OBJECT
private:
    // One folder for the whole test object. It holds every generated key, certificate, request and
    // extension file, and is removed when the object is destroyed.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool write(const QString &name, const QByteArray &contents)
    {
        QFile file(path(name));
        // Succeeds only if the file opens and every byte of contents is written.
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    // Runs the openssl tool and waits up to 30 seconds. If it does not finish in time, cannot
    // start, or exits nonzero, the arguments and its error output are logged and false is
    // returned.
    static bool openssl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            qWarning() << "openssl" << arguments << process.readAllStandardError();
            return false;
        }
        return true;
    }

    bool makeCA(const QString &name)
    {
        // A self-signed P-256 CA with an unencrypted key (-nodes), valid for two days. CA:TRUE and
        // keyCertSign let it issue the server certificates in makeServer.
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-days", "2",
                        "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }

    // A server certificate for `names` (subjectAltName syntax), issued by `ca` or self-signed.
    bool makeServer(const QString &name, const QString &ca, const QString &names)
    {
        // The extension file is read only by the CA-signed branch. The self-signed branch passes
        // subjectAltName through -addext, so its certificate gets no extendedKeyUsage.
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=" + names.toUtf8() + "\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // An empty ca selects a self-signed certificate.
        if (ca.isEmpty())
            return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                            "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-days", "2",
                            "-subj", "/CN=" + name, "-addext", "subjectAltName=" + names});
        // Two steps: make a key and signing request, then have the CA sign it. -CAcreateserial
        // writes a serial file beside the CA files. If the first command fails, the second is not
        // run.
        return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name})
            && openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path(ca + ".pem"), "-CAkey",
                        path(ca + ".key"), "-CAcreateserial", "-out", path(name + ".pem"), "-days", "2",
                        "-extfile", path(name + ".ext")});
    }

    // Looks in the process's memory map for Qt's OpenSSL backend plugin or the TLS library. If the
    // map cannot be opened, it answers true, as if the stack were loaded.
    static bool tlsStackLoaded()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return true;
        const QByteArray mapped = maps.readAll();
        return mapped.contains("libqopensslbackend") || mapped.contains("libssl.so");
    }

private Q_SLOTS:
    // "good" chains to trusted-ca and names 127.0.0.1. "foreign" has the same names but another
    // issuer. "selfsigned" has no issuer. "wrongname" chains to trusted-ca but names only
    // elsewhere.test, so it fails the name check for 127.0.0.1.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeCA("trusted-ca"));
        QVERIFY(makeCA("other-ca"));
        QVERIFY(makeServer("good", "trusted-ca", "IP:127.0.0.1,DNS:localhost"));
        QVERIFY(makeServer("foreign", "other-ca", "IP:127.0.0.1,DNS:localhost"));
        QVERIFY(makeServer("selfsigned", "", "IP:127.0.0.1,DNS:localhost"));
        QVERIFY(makeServer("wrongname", "trusted-ca", "DNS:elsewhere.test"));
        // Framed as certificates, but what the frames hold is none: a DER SEQUENCE holding an
        // empty SEQUENCE (it passes the frame check), and text that is not base64 at all.
        QVERIFY(write("framed-not-certificate.pem", "-----BEGIN CERTIFICATE-----\nMAIwAA==\n-----END CERTIFICATE-----\n"));
        QVERIFY(write("framed-not-base64.pem", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"));
    }

    // First of this process's tests: nothing before it has loaded the TLS stack. Settings are
    // checked and clients make their managers before the window's first frame, which the TLS
    // stack (Qt's backend, the TLS library and its configuration file) must not delay.
    void checkingTheCAFileLoadsNoTlsStack()
    {
        // Nothing has parsed a certificate yet in this process.
        QVERIFY(!tlsStackLoaded());
        const SettingResult<NetworkTrust> loaded = NetworkTrust::fromCAFile(path("trusted-ca.pem"));
        QVERIFY2(loaded, qPrintable(loaded.error));
        // Building a manager from the trust does not load the TLS stack either.
        TrustedNetworkManager manager(*loaded.value);
        // A key file has no certificate frame, so it is refused by the same early check.
        QVERIFY(!NetworkTrust::fromCAFile(path("good.key")));
        QVERIFY(!tlsStackLoaded());
        // The parse comes with the configuration.
        QCOMPARE(loaded.value->extraAnchors().size(), 1);
        // Parsing the certificates in extraAnchors() is the step that pulls the TLS stack in.
        QVERIFY(tlsStackLoaded());
    }

    // Shows three things: creating managers reads nothing; a trust without extra anchors never
    // reads the system store; and every trust with extra anchors, on any thread, shares one read.
    void theSystemStoreIsReadOnlyForAnExtraAnchorAndOnce()
    {
        TinyTlsServer tls;
        QVERIFY(tls.start(path("good.pem"), path("good.key")));
        const QUrl url(QStringLiteral("https://127.0.0.1:%1/").arg(tls.port()));
        const SettingResult<NetworkTrust> loaded = NetworkTrust::fromCAFile(path("trusted-ca.pem"));
        QVERIFY2(loaded, qPrintable(loaded.error));
        const NetworkTrust trust = *loaded.value;

        TrustedNetworkManager first(trust);
        TrustedNetworkManager second(trust);
        TrustedNetworkManager systemOnly{NetworkTrust()};
        // Three managers exist, yet none has read the store.
        QCOMPARE(NetworkTrust::systemStoreReads(), 0);

        // Without an extra anchor, Qt looks the system's anchors up as the handshake needs
        // them (none of them issued this server's certificate).
        systemOnly.ready().waitForFinished();
        QNetworkReply *rejected = systemOnly.get(QNetworkRequest(url));
        QSignalSpy rejectedFinished(rejected, &QNetworkReply::finished);
        QVERIFY(rejectedFinished.wait(15000));
        // good.pem is issued by trusted-ca, which a trust without extra anchors does not know.
        QCOMPARE(rejected->error(), QNetworkReply::SslHandshakeFailedError);
        rejected->deleteLater();
        QCOMPARE(NetworkTrust::systemStoreReads(), 0);

        QFuture<QSslConfiguration> ready = first.ready();
        ready.waitForFinished();
        // Waiting on the first manager's configuration causes exactly one read.
        QCOMPARE(NetworkTrust::systemStoreReads(), 1);
        // The second manager, with the same trust, has its configuration already finished, so it
        // did not read again.
        QVERIFY(second.ready().isFinished());

        // Callers on several threads at once, and another trust, share that one read.
        const int systemAnchors = int(NetworkTrust().anchors().size());
        // Requires a test machine whose system store is not empty.
        QVERIFY(systemAnchors > 0);
        // Each task expects the system anchors plus the one CA. The four tasks use the trust
        // itself, a copy of it, anchors(), and a new trust built from the same certificates.
        const QList<QFuture<int>> anchorCounts{
            QtConcurrent::run([trust] { return int(trust.sslConfiguration().caCertificates().size()); }),
            QtConcurrent::run([trust] { return int(NetworkTrust(trust).sslConfiguration().caCertificates().size()); }),
            QtConcurrent::run([trust] { return int(trust.anchors().size()); }),
            QtConcurrent::run([trust] {
                return int(NetworkTrust(trust.extraAnchors()).sslConfiguration().caCertificates().size());
            })};
        for (const QFuture<int> &count : anchorCounts)
            QCOMPARE(count.result(), systemAnchors + 1);

        // Both managers complete a handshake with the good server.
        for (TrustedNetworkManager *manager : {&first, &second}) {
            QNetworkReply *reply = manager->get(QNetworkRequest(url));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(15000));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            reply->deleteLater();
        }
        // After the concurrent tasks and two handshakes, the count is still one.
        QCOMPARE(NetworkTrust::systemStoreReads(), 1);
    }

    // A CA file whose frames pass the early check but that holds no certificate is found out
    // with the first configuration: then every request is refused with the start's words,
    // before anything reaches the server.
    void aCAFileWithoutACertificateRefusesEveryRequest()
    {
        // A plain TCP listener. It only shows that no request ever tries to connect.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const SettingResult<NetworkTrust> loaded = NetworkTrust::fromCAFile(path("framed-not-certificate.pem"));
        QVERIFY2(loaded, qPrintable(loaded.error));
        // The exact words the refused replies must carry as their error string.
        const QString refusal = QStringLiteral("The trusted CA file %1 holds no PEM certificate.").arg(path("framed-not-certificate.pem"));
        TrustedNetworkManager manager(*loaded.value);
        // Waiting on ready() makes sure the parse has run before error() and anchors() are
        // checked. The anchors come back empty, not as the system store alone.
        manager.ready().waitForFinished();
        QCOMPARE(loaded.value->error(), refusal);
        QVERIFY(loaded.value->anchors().isEmpty());

        // A GET, and a POST carrying a body, are both refused in the same way.
        for (const QByteArray &verb : {QByteArray("GET"), QByteArray("POST")}) {
            QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/v1/report").arg(server.serverPort())));
            QNetworkReply *reply = manager.sendCustomRequest(request, verb, QByteArray("{\"secret\":1}"));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QSignalSpy failed(reply, &QNetworkReply::errorOccurred);
            QVERIFY(finished.wait(15000));
            // Exactly one error is signalled per reply.
            QCOMPARE(failed.size(), 1);
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QCOMPARE(reply->errorString(), refusal);
            QCOMPARE(reply->readAll(), QByteArray());
            reply->deleteLater();
        }
        // A zero timeout polls once: no connection ever reached the listener.
        QVERIFY(!server.waitForNewConnection(0));
    }

    void tellsTheFileOfItsExtraAnchors()
    {
        // caFile() gives back the path the trust was loaded from. A trust without extra anchors
        // gives an empty string.
        QCOMPARE(NetworkTrust::fromCAFile(path("trusted-ca.pem")).value->caFile(), path("trusted-ca.pem"));
        QCOMPARE(NetworkTrust().caFile(), QString());
    }

    void onlyChainsToTheConfiguredAnchorAreAccepted_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("trustExtraCA");
        QTest::addColumn<bool>("callerWeakensTls");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("chains to the configured CA") << "good" << true << false << true;
        QTest::newRow("same server, no extra CA") << "good" << false << false << false;
        QTest::newRow("another CA") << "foreign" << true << false << false;
        QTest::newRow("self-signed") << "selfsigned" << true << false << false;
        QTest::newRow("name does not match") << "wrongname" << true << false << false;
        // What a caller sets on its request cannot weaken verification, nor break it.
        QTest::newRow("caller asks for no verification") << "foreign" << true << true << false;
        // The good server is still accepted, even though the caller asked for no verification and
        // an empty CA list. So the manager's configuration replaces the request's configuration
        // instead of being merged with it.
        QTest::newRow("caller's settings are replaced") << "good" << true << true << true;
    }
    void onlyChainsToTheConfiguredAnchorAreAccepted()
    {
        QFETCH(QString, server);
        QFETCH(bool, trustExtraCA);
        QFETCH(bool, callerWeakensTls);
        QFETCH(bool, accepted);

        TinyTlsServer tls;
        QVERIFY(tls.start(path(server + ".pem"), path(server + ".key")));

        // The default trust means system anchors only. This is the row where trustExtraCA is
        // false.
        NetworkTrust trust;
        if (trustExtraCA) {
            const SettingResult<NetworkTrust> loaded = NetworkTrust::fromCAFile(path("trusted-ca.pem"));
            QVERIFY2(loaded, qPrintable(loaded.error));
            trust = *loaded.value;
        }
        TrustedNetworkManager manager(trust);
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(tls.port())));
        if (callerWeakensTls) {
            QSslConfiguration weak = QSslConfiguration::defaultConfiguration();
            weak.setPeerVerifyMode(QSslSocket::VerifyNone);
            // The CA list is emptied as well, so a merged configuration would also reject the good
            // server.
            weak.setCaCertificates({});
            request.setSslConfiguration(weak);
        }
        QNetworkReply *reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(15000));
        if (accepted) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("ok"));
        } else {
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        }
        reply->deleteLater();
    }

    void keepsTheSystemAnchors()
    {
        const SettingResult<NetworkTrust> loaded = NetworkTrust::fromCAFile(path("trusted-ca.pem"));
        QVERIFY(loaded);
        const QList<QSslCertificate> anchors = loaded.value->sslConfiguration().caCertificates();
        // The configuration's anchors are all the system anchors plus the single CA from the file.
        QCOMPARE(anchors.size(), QSslConfiguration::systemCaCertificates().size() + 1);
        QVERIFY(anchors.contains(loaded.value->extraAnchors().first()));
    }

    void badCAFiles_data()
    {
        // setting is either a file name relative to the temporary folder or a raw value stored
        // as-is. extra is the expected number of extra anchors. usable is whether error() stays
        // empty.
        QTest::addColumn<QVariant>("setting"); // invalid: key absent
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("usable"); // once parsed
        QTest::newRow("absent") << QVariant() << true << 0 << true;
        QTest::newRow("readable CA") << QVariant(QStringLiteral("trusted-ca.pem")) << true << 1 << true;
        // A file whose frames pass the settings check is accepted with zero anchors, but it is not
        // usable once parsed.
        QTest::newRow("framed, not a certificate") << QVariant(QStringLiteral("framed-not-certificate.pem")) << true << 0 << false;
        QTest::newRow("missing file") << QVariant(QStringLiteral("absent.pem")) << false << 0 << false;
        QTest::newRow("not PEM") << QVariant(QStringLiteral("good.ext")) << false << 0 << false;
        QTest::newRow("a key, no certificate") << QVariant(QStringLiteral("trusted-ca.key")) << false << 0 << false;
        QTest::newRow("framed, not base64") << QVariant(QStringLiteral("framed-not-base64.pem")) << false << 0 << false;
        QTest::newRow("folder") << QVariant(QStringLiteral(".")) << false << 0 << false;
        // Every row from "missing file" down fails in fromSettings itself, and must then come with
        // an error message.
        QTest::newRow("empty") << QVariant(QString()) << false << 0 << false;
        QTest::newRow("not a string") << QVariant(qint64(3)) << false << 0 << false;
    }
    void badCAFiles()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, ok);
        QVariantMap values;
        if (setting.isValid()) {
            // Only non-empty strings are turned into paths inside the folder. "." becomes the
            // folder itself, while the empty string and the integer reach fromSettings unchanged.
            const bool isName = setting.typeId() == QMetaType::QString && !setting.toString().isEmpty();
            values.insert(QStringLiteral("CorvaneTrustedCAFile"), isName ? QVariant(path(setting.toString())) : setting);
        }
        const SettingResult<NetworkTrust> trust = NetworkTrust::fromSettings(BundleSettings(values));
        QCOMPARE(bool(trust), ok);
        if (ok) {
            // QTEST compares the value against this row's column of the same name.
            QTEST(int(trust.value->extraAnchors().size()), "extra");
            QTEST(trust.value->error().isEmpty(), "usable");
        } else {
            QVERIFY(!trust.error.isEmpty());
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTrustedNetworkManager)
#include "test_trustednetworkmanager.moc"
