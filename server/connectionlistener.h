#pragma once

#include "connectionlimits.h"

#include <QString>

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

class TlsConnection;

/**
 * @brief Accepts TLS connections on 127.0.0.1 and serves each on a thread of its own.
 *
 * A slow or idle client holds only its own thread, and only until one of the limits' deadlines
 * passes; connections beyond the limit's count are closed at once.
 */
class ConnectionListener
{
public:
    /// Serves one request of the connection; false when the connection cannot go on.
    using ServeOne = std::function<bool(TlsConnection &connection, bool last, bool &closed)>;

    explicit ConnectionListener(const ConnectionLimits &limits = {}) : m_limits(limits) {}
    ~ConnectionListener();
    ConnectionListener(const ConnectionListener &) = delete;
    ConnectionListener &operator=(const ConnectionListener &) = delete;

    /// Loads the certificate chain and its key; the error says what is wrong.
    [[nodiscard]] std::optional<QString> loadTls(const QString &certificateFile, const QString &keyFile);
    /// Binds 127.0.0.1 (port 0: any free one); returns the port, or none.
    [[nodiscard]] std::optional<int> bind(int port);
    [[nodiscard]] int socket() const { return m_listener; }
    /// Accepts connections until the process ends; each request's body may take `bodyBudget` bytes.
    bool run(ServeOne serveOne, std::size_t bodyBudget);

private:
    void serveConnection(int socket, const ServeOne &serveOne, std::size_t bodyBudget);

    ConnectionLimits m_limits;
    SSL_CTX *m_context = nullptr;
    int m_listener = -1;
    std::atomic<int> m_active{0};
};
