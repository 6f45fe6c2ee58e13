/*
 * Computes a file's SHA-256 through OpenSSL's digest interface and returns it as hex text. The
 * file is read in fixed-size chunks so memory use stays flat.
 */
#include "hub/install/filedigest.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

QString hexString(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

HubResult<QString> sha256OfFile(const QString &path)
{
    // Messages name only the file's last path component, not its full path.
    const auto failure = [&](const QFile &file) {
        return HubError(QStringLiteral("The file %1 could not be read: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    };
    QFile file(path);
    // Unbuffered skips QFile's own buffer, since the reads below are already one mebibyte each.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failure(file);

    // The context is freed on every return, including the early failures.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return HubError(QStringLiteral("The checksum could not be computed."));
    QByteArray chunk(digestChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return failure(file);
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(read)) != 1)
            return HubError(QStringLiteral("The checksum could not be computed."));
    }
    // Sized for the largest digest OpenSSL produces, then cut to the length it reports: 32 bytes
    // for SHA-256, which become 64 hex digits.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        return HubError(QStringLiteral("The checksum could not be computed."));
    digest.truncate(int(length));
    return hexString(digest);
}
