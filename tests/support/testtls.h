#pragma once

#include "platform/networktrust.h"

#include <QSslConfiguration>

/**
 * @brief TLS for the tests' own small servers: a local CA and a certificate for 127.0.0.1 and
 * localhost that it issued, made once per test process.
 *
 * The hub speaks only HTTPS, so every scripted server a client test talks to speaks it too.
 */
namespace TestTls {
/// The server's side: its certificate and key. Null when they could not be made (the reason
/// was logged), so that a server using it fails to start.
[[nodiscard]] QSslConfiguration serverConfiguration();
/// What a client trusts to reach such a server (besides the system's anchors).
[[nodiscard]] NetworkTrust trust();
}
