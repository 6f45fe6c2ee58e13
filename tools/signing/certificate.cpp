/*
 * Wraps an OpenSSL X509 in a reference-counted shared pointer that calls X509_free, and reads
 * subject fields, extensions, expiry, a fingerprint and PEM text from it. A wrapper gets its
 * pointer either by taking the caller's reference (the constructor, fromPem) or by adding one
 * (share), so each wrapper owns exactly one reference. readPemFile puts the path in front of any
 * reason fromPem gives. Equality compares with X509_cmp, and two null certificates count as equal.
 */
#include "certificate.h"

#include "tools/signing/opensslhandles.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <QFile>

namespace {
QString entryText(X509_NAME_ENTRY *entry)
{
    // The entry's string is converted to UTF-8 whatever its stored encoding; a failed conversion
    // returns an empty string, so it looks the same as an empty entry.
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    // OpenSSL allocated this buffer, and QString::fromUtf8 has already copied it, so it is freed
    // here.
    OPENSSL_free(utf8);
    return text;
}

QList<QString> subjectValues(X509 *x509, int nid)
{
    QList<QString> values;
    X509_NAME *subject = X509_get_subject_name(x509);
    // Each search resumes after the last index found, starting from -1, so every entry with this
    // NID is collected in subject order; a subject with two OU entries yields two values.
    for (int i = X509_NAME_get_index_by_NID(subject, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(subject, nid, i))
        values.append(entryText(X509_NAME_get_entry(subject, i)));
    return values;
}
}

Certificate::Certificate(X509 *x509) : m_x509(x509, X509_free) {}

Certificate Certificate::share(X509 *x509)
{
    // The added reference is the one X509_free drops when the last copy goes, so the caller's own
    // reference stays valid.
    X509_up_ref(x509);
    return Certificate(x509);
}

Checked<Certificate> Certificate::fromPem(const QByteArray &pem)
{
    // A memory BIO reads `pem` in place, so `pem` must outlive `bio`.
    OpenSsl::Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    X509 *x509 = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!x509)
        return Checked<Certificate>::failure(
            QStringLiteral("no certificate could be read (%1)").arg(OpenSsl::lastError("not PEM")));
    return Certificate(x509);
}

Checked<Certificate> Certificate::readPemFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Checked<Certificate>::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    Checked<Certificate> certificate = fromPem(file.readAll());
    if (!certificate)
        return Checked<Certificate>::failure(QStringLiteral("%1: %2").arg(path, certificate.error()));
    return certificate;
}

QString Certificate::commonName() const
{
    const QList<QString> names = subjectValues(get(), NID_commonName);
    // When the subject has several common names, only the first counts.
    return names.isEmpty() ? QString() : names.front();
}

QList<QString> Certificate::organizationalUnits() const
{
    return subjectValues(get(), NID_organizationalUnitName);
}

bool Certificate::hasExtension(const char *oid) const
{
    // With 1, OBJ_txt2obj accepts only dotted numbers and not names; an unknown or malformed text
    // gives a null object and so false.
    OpenSsl::Object object(OBJ_txt2obj(oid, 1));
    return object && X509_get_ext_by_OBJ(get(), object.get(), -1) >= 0;
}

QDateTime Certificate::notAfter() const
{
    struct tm time = {};
    // An expiry that cannot be converted yields an invalid QDateTime.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(get()), &time) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1.
    return QDateTime(QDate(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday),
                     QTime(time.tm_hour, time.tm_min, time.tm_sec), Qt::UTC);
}

QString Certificate::sha256Fingerprint() const
{
    // SHA-256 fills 32 of these bytes, which become 32 hex pairs joined by 31 spaces.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(get(), EVP_sha256(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(' ').toUpper());
}

QByteArray Certificate::toPem() const
{
    OpenSsl::Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), get());
    char *data = nullptr;
    // The data points into the BIO's own buffer; the QByteArray copies it before `bio` is freed on
    // return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(length));
}

bool operator==(const Certificate &a, const Certificate &b)
{
    // A null certificate equals only another null one, which keeps X509_cmp away from null
    // pointers.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return X509_cmp(a.get(), b.get()) == 0;
}
