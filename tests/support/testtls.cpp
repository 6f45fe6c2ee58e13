/*
 * Builds TLS for the test servers once per process. TlsMaterial writes a CA, a certificate and a
 * key into a temporary folder, and their bytes are read back into a server configuration and a
 * client trust. Both are cached in a function-local static that the two accessors copy from. Any
 * failure logs its reason and caches an empty Material instead.
 */
#include "tests/support/testtls.h"

#include "server/tlsmaterial.h"

#include <QFile>
#include <QSslKey>
#include <QTemporaryDir>

namespace {

struct Material {
    QSslConfiguration server;
    NetworkTrust trust;
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Material make()
{
    // The folder is deleted when make() returns, so every file must be read into memory before
    // then.
    QTemporaryDir folder;
    const auto made = TlsMaterial::make(folder.path());
    if (const QString *error = std::get_if<QString>(&made)) {
        qWarning("no TLS for the test servers: %s", qPrintable(*error));
        return {};
    }
    const TlsMaterial &files = std::get<TlsMaterial>(made);
    Material material;
    material.server = QSslConfiguration::defaultConfiguration();
    material.server.setLocalCertificate(QSslCertificate(contents(files.certificateFile), QSsl::Pem));
    material.server.setPrivateKey(QSslKey(contents(files.keyFile), QSsl::Ec, QSsl::Pem));
    material.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    material.trust = NetworkTrust(QSslCertificate::fromData(contents(files.caFile), QSsl::Pem));
    // A file that fails to read or parse gives a null certificate or key, not an error, so this is
    // checked here. The key is accepted only as EC in PEM.
    if (material.server.localCertificate().isNull() || material.server.privateKey().isNull()) {
        qWarning("no TLS for the test servers: the made certificate or key does not load");
        return {};
    }
    return material;
}

const Material &material()
{
    static const Material made = make();
    return made;
}

}

QSslConfiguration TestTls::serverConfiguration()
{
    return material().server;
}

NetworkTrust TestTls::trust()
{
    return material().trust;
}
