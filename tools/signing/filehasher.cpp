/*
 * Hashes descriptors with a SHA-256 digest fetched once per hasher and a 1 MiB buffer that every
 * call on that hasher reuses, so calls on one hasher cannot overlap; byte strings are hashed
 * statically without either.
 */
#include "filehasher.h"

#include "tools/signing/filetree.h"
#include "tools/signing/opensslhandles.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {
constexpr qint64 bufferSize = 1 << 20;
}

FileHasher::FileHasher()
    : m_sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free), m_buffer(new char[bufferSize])
{
}

Checked<QByteArray> FileHasher::hexDigestOf(int fd)
{
    // A length of -1 means read to end of file.
    return hexDigestOf(fd, -1);
}

Checked<QByteArray> FileHasher::hexDigestOf(int fd, qint64 length)
{
    OpenSsl::DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), m_sha256.get(), nullptr) != 1)
        return Checked<QByteArray>::failure(OpenSsl::lastError("SHA-256 is not available"));
    qint64 remaining = length;
    while (remaining != 0) {
        // A negative remaining never decreases, so only end of file ends the loop; length 3 MiB
        // reads three full buffers and stops at zero.
        const qint64 wanted = remaining < 0 ? bufferSize : std::min(remaining, bufferSize);
        const ssize_t got = ::read(fd, m_buffer.get(), size_t(wanted));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Checked<QByteArray>::failure(FileTree::lastErrorText());
        }
        if (got == 0) {
            // With a positive length an early end of file is an error; with -1 it is the normal
            // end.
            if (remaining > 0)
                return Checked<QByteArray>::failure(QStringLiteral("the file ended early"));
            break;
        }
        EVP_DigestUpdate(context.get(), m_buffer.get(), size_t(got));
        if (remaining > 0)
            remaining -= got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    // The 32 digest bytes become 64 lower-case hex characters.
    return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
}

QByteArray FileHasher::hexDigestOf(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
}
