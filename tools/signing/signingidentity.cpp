/*
 * Pairs a private key with its certificate: load reads both from PEM files and refuses a pair that
 * does not match. The key is held through a shared pointer, so copies of an identity share one
 * key.
 */
#include "signingidentity.h"

#include <openssl/pem.h>

#include <QFile>

SigningIdentity::SigningIdentity(OpenSsl::Key key, Certificate certificate)
    : m_key(key.release(), EVP_PKEY_free), m_certificate(std::move(certificate))
{
}

Checked<SigningIdentity> SigningIdentity::load(const QString &keyPath, const QString &certificatePath)
{
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return Checked<SigningIdentity>::failure(QStringLiteral("%1: %2").arg(keyPath, keyFile.errorString()));
    const QByteArray keyPem = keyFile.readAll();
    OpenSsl::Bio bio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    OpenSsl::Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return Checked<SigningIdentity>::failure(
            QStringLiteral("%1: no private key could be read (%2)").arg(keyPath, OpenSsl::lastError("not PEM")));
    Checked<Certificate> certificate = Certificate::readPemFile(certificatePath);
    if (!certificate)
        return Checked<SigningIdentity>::failure(certificate.error());
    if (X509_check_private_key(certificate->get(), key.get()) != 1) {
        // Clears the error queue the failed check may leave, so that a later OpenSsl::lastError
        // does not report it.
        ERR_clear_error();
        return Checked<SigningIdentity>::failure(
            QStringLiteral("%1 does not belong to the certificate %2").arg(keyPath, certificatePath));
    }
    return SigningIdentity(std::move(key), certificate.value());
}

QByteArray SigningIdentity::keyPem() const
{
    OpenSsl::Bio bio(BIO_new(BIO_s_mem()));
    // A null cipher writes the key unencrypted.
    PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The text belongs to the memory BIO, so it is copied into the QByteArray before the BIO is
    // freed.
    return QByteArray(data, int(length));
}
