#pragma once

#include "tools/signing/checked.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <openssl/evp.h>

/// SHA-256 of files and byte strings, with one large read buffer reused across files.
class FileHasher
{
public:
    FileHasher();

    /// The lower-case hex SHA-256 of everything `fd` yields from its current offset.
    [[nodiscard]] Checked<QByteArray> hexDigestOf(int fd);
    /// The lower-case hex SHA-256 of at most `length` bytes from `fd`; fewer is an error.
    [[nodiscard]] Checked<QByteArray> hexDigestOf(int fd, qint64 length);
    [[nodiscard]] static QByteArray hexDigestOf(QByteArrayView bytes);

private:
    std::unique_ptr<EVP_MD, void (*)(EVP_MD *)> m_sha256;
    std::unique_ptr<char[]> m_buffer;
};
