#pragma once

#include <QByteArray>

#include <optional>

/// Base64url without padding (RFC 4648 section 5), the wire form of keys, digests and signatures.
namespace Base64Url {

[[nodiscard]] QByteArray encode(const QByteArray &bytes);
/// Strict: only the url alphabet, no padding, no white space, and a length a real encoding can have.
[[nodiscard]] std::optional<QByteArray> decode(const QByteArray &text);

}
