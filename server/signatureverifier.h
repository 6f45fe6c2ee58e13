#pragma once

#include <QByteArray>

/**
 * @brief Checks a device's request signature.
 *
 * The signed message is the method, the path, the decimal timestamp and the base64url SHA-256
 * of the body, joined by line feeds; the signature is Ed25519 over its UTF-8 bytes. Written
 * against the wire format alone, never against the hub's signing code, so each checks the other.
 */
namespace SignatureVerifier {

/// The exact bytes a device signs for one request.
[[nodiscard]] QByteArray message(const QByteArray &method, const QByteArray &path, qint64 timestamp, const QByteArray &body);
/// Base64url (no padding) of the SHA-256 of `bytes`.
[[nodiscard]] QByteArray bodyDigest(const QByteArray &bytes);
/// True when `signature` (64 raw bytes) is a valid Ed25519 signature of `message` by `publicKey` (32 raw bytes).
[[nodiscard]] bool verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);
/// True when `publicKey` is 32 bytes that OpenSSL accepts as an Ed25519 public key.
[[nodiscard]] bool isPublicKey(const QByteArray &publicKey);

}
