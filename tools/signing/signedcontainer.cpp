/*
 * Appends a detached CMS signature to a file and checks it again. Both directions describe the
 * signed bytes as a Payload that a custom libcrypto source BIO reads from the descriptor's current
 * offset, behind a 1 MiB buffer. That offset must therefore be at the payload's start when
 * streaming begins; trailer fields are read with pread, which leaves it alone.
 */
#include "signedcontainer.h"

#include "tools/signing/cmssignature.h"
#include "tools/signing/filetree.h"
#include "tools/signing/opensslhandles.h"
#include "tools/signing/signingidentity.h"
#include "tools/signing/uniquefd.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char magic[8] = {'C', 'R', 'V', 'N', 'S', 'I', 'G', '1'};
constexpr qint64 footerSize = 16;
constexpr qint64 maximumSignatureSize = 256 * 1024;
constexpr int readBufferSize = 1 << 20;

// A source of the first `remaining` bytes of a file, read from its current offset.
struct Payload {
    int fd;
    // Once this reaches zero the source reports end of data, so bytes past it, such as the
    // trailer, are never signed.
    qint64 remaining;
};

// Returns 0 at the end of the payload, and retries reads that a signal interrupted.
int readPayload(BIO *bio, char *out, int size)
{
    auto *payload = static_cast<Payload *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (payload->remaining <= 0 || size <= 0)
        return 0;
    ssize_t got;
    do {
        got = ::read(payload->fd, out, size_t(std::min<qint64>(size, payload->remaining)));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return -1; // an error, or a file shorter than it was when measured
    payload->remaining -= got;
    return int(got);
}

long controlPayload(BIO *, int command, long, void *)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int createPayload(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD *payloadMethod()
{
    // Built once on first use and kept for the life of the process.
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane signed payload");
        BIO_meth_set_read(m, readPayload);
        BIO_meth_set_ctrl(m, controlPayload);
        BIO_meth_set_create(m, createPayload);
        return m;
    }();
    return method;
}

// A buffered stream of the payload, so that libcrypto's small reads become large ones.
OpenSsl::Bio payloadStream(Payload &payload)
{
    BIO *source = BIO_new(payloadMethod());
    // Only the pointer is stored, so `payload` must outlive the returned stream.
    BIO_set_data(source, &payload);
    BIO *buffer = BIO_new(BIO_f_buffer());
    BIO_set_read_buffer_size(buffer, readBufferSize);
    return OpenSsl::Bio(BIO_push(buffer, source));
}

// Loops over short reads and retries interrupted calls; reaching end of file before `size` bytes
// counts as failure.
bool readExactly(int fd, qint64 offset, char *out, qint64 size)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size_t(size), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        size -= got;
    }
    return true;
}

// Files shorter than a footer are never taken as signed.
bool hasTrailerMagic(int fd, qint64 size)
{
    char tail[8];
    return size >= footerSize && readExactly(fd, size - 8, tail, 8) && std::memcmp(tail, magic, 8) == 0;
}
}

Refusal SignedContainer::seal(const QString &path, const SigningIdentity &identity)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (!fd.isValid() || ::fstat(fd.get(), &status) != 0)
        return QStringLiteral("%1: %2").arg(path, FileTree::lastErrorText());
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (hasTrailerMagic(fd.get(), status.st_size))
        return QStringLiteral("%1 is already signed").arg(path);
    // The freshly opened descriptor sits at offset 0, so the payload is every byte the file held
    // when measured.
    Payload payload{fd.get(), status.st_size};
    OpenSsl::Bio stream = payloadStream(payload);
    Checked<QByteArray> signature = CmsSignature::sign(stream.get(), identity);
    if (!signature)
        return signature.error();
    QByteArray trailer = signature.value();
    char length[8];
    // Example: a 300-byte signature gives the length bytes 00 00 00 00 00 00 01 2C, which the
    // magic then follows.
    qToBigEndian<quint64>(quint64(trailer.size()), length);
    trailer.append(length, 8).append(magic, 8);
    if (::pwrite(fd.get(), trailer.constData(), size_t(trailer.size()), status.st_size) != trailer.size())
        return QStringLiteral("%1: the signature cannot be written: %2").arg(path, FileTree::lastErrorText());
    return std::nullopt;
}

Checked<SignedContainer::Verified> SignedContainer::verify(int fd, const TrustSettings &trust)
{
    using Failure = Checked<Verified>;
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return Failure::failure(FileTree::lastErrorText());
    if (!S_ISREG(status.st_mode))
        return Failure::failure(QStringLiteral("not a regular file"));
    const qint64 size = status.st_size;
    char footer[footerSize];
    if (size < footerSize || !readExactly(fd, size - footerSize, footer, footerSize) || std::memcmp(footer + 8, magic, 8) != 0)
        return Failure::failure(QStringLiteral("the signature trailer is missing or damaged"));
    const qint64 signatureSize = qint64(qFromBigEndian<quint64>(footer));
    // A length with its top bit set turns negative in qint64 and fails the first test.
    if (signatureSize <= 0 || signatureSize > maximumSignatureSize || signatureSize > size - footerSize)
        return Failure::failure(QStringLiteral("the signature trailer is missing or damaged"));
    // Example: a 1000-byte file whose trailer gives length 100 leaves 884 payload bytes, and the
    // signature is read from offset 884.
    const qint64 payloadLength = size - footerSize - signatureSize;
    QByteArray signature(signatureSize, Qt::Uninitialized);
    if (!readExactly(fd, payloadLength, signature.data(), signatureSize))
        return Failure::failure(FileTree::lastErrorText());
    // The caller's descriptor may be anywhere, and readPayload reads from the current offset; the
    // result of the fadvise hint is ignored.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return Failure::failure(FileTree::lastErrorText());
    ::posix_fadvise(fd, 0, payloadLength, POSIX_FADV_SEQUENTIAL);
    Payload payload{fd, payloadLength};
    OpenSsl::Bio stream = payloadStream(payload);
    Checked<SignerChain> chain = CmsSignature::verify(signature, stream.get(), trust);
    if (!chain)
        return Failure::failure(chain.error());
    return Verified{VerifiedSignature{{}, chain.value()}, payloadLength};
}

Checked<SignedContainer::Verified> SignedContainer::verify(const QString &path, const TrustSettings &trust)
{
    // O_NONBLOCK keeps open from waiting on a FIFO, and ELOOP is how O_NOFOLLOW reports a symbolic
    // link.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid()) {
        if (errno == ELOOP)
            return Checked<Verified>::failure(QStringLiteral("the file is a symbolic link"));
        return Checked<Verified>::failure(FileTree::lastErrorText());
    }
    ::fcntl(fd.get(), F_SETFL, 0);
    return verify(fd.get(), trust);
}
