#pragma once

#include <QByteArray>

/**
 * @brief A cheap look at PEM text for certificates, without the TLS stack.
 *
 * Parsing a certificate loads Qt's TLS backend and the TLS library with its configuration; a
 * file can be judged well before that by its frames: a block between "-----BEGIN CERTIFICATE-----"
 * and "-----END CERTIFICATE-----" (as Qt's PEM reader finds them) whose base64 body holds a DER
 * SEQUENCE that begins with another SEQUENCE, as every X.509 certificate does. A block that
 * passes may still fail the full parse; one that fails can never be a certificate.
 */
namespace PemCertificateFrames {
/// Whether `pem` holds at least one block framed and shaped like a certificate.
[[nodiscard]] bool holdsOne(const QByteArray &pem);
}
