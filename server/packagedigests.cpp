/*
 * Computes and caches the SHA-256 digests of package files. digest first checks that the file
 * exists. It returns the cached entry when the path's size and modification time still match.
 * Otherwise it hashes the file in 1 MiB chunks through OpenSSL's EVP interface and stores the
 * result. The mutex guards only the cache, so two requests may hash the same file at once, and the
 * later insert overwrites the earlier one.
 */
#include "packagedigests.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

std::optional<QString> sha256OfFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The unique_ptr frees the context on every return path, including the read failures below.
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // If the context cannot be created or initialised, none is returned without setting error.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        // read returns 0 at end of file and a negative value on a read error.
        if (read == 0)
            break;
        EVP_DigestUpdate(context.get(), chunk.constData(), size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    // toHex gives lower-case digits: the 32 bytes of a SHA-256 digest become 64 characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

}

std::optional<PackageDigests::Digest> PackageDigests::digest(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("The package %1 is missing.").arg(path);
        return std::nullopt;
    }
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_cache.constFind(path);
        if (it != m_cache.constEnd() && it->size == info.size() && it->modified == info.lastModified())
            return Digest{it->sha256, it->size};
    }
    // Hashed outside the lock: other requests go on while a large package is read.
    const std::optional<QString> sha256 = sha256OfFile(path, error);
    if (!sha256)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // The size and time stored are the ones read before hashing, so if the file changed while it
    // was hashed, its new metadata will not match and the next call hashes it again.
    m_cache.insert(path, {info.size(), info.lastModified(), *sha256});
    return Digest{*sha256, info.size()};
}
