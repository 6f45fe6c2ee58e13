#pragma once

#include <QString>

#include <variant>

/**
 * @brief The server's TLS files: a local CA and a certificate for 127.0.0.1 and localhost it issued.
 *
 * `make` writes `ca.pem` (what clients trust), `server.pem` and `server-key.pem` (owner-only)
 * into a folder, replacing earlier ones. The CA's private key is never written, so nothing
 * else can ever be issued under that CA.
 */
struct TlsMaterial {
    QString caFile;
    QString certificateFile;
    QString keyFile;

    [[nodiscard]] static std::variant<TlsMaterial, QString> make(const QString &dir);
};
