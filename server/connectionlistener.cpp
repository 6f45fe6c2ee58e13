/*
 * Accepts TLS connections on the loopback address and serves each one on a detached thread of its
 * own. Callers use it in order: loadTls builds the SSL_CTX that every TlsConnection is created
 * from, bind opens the listening socket, and run accepts until a fatal error. run counts live
 * connections in m_active so it can refuse any beyond maximumConnections. Each thread runs
 * serveConnection, which does the handshake and then passes requests one at a time to the ServeOne
 * callback until the connection ends or reaches requestsPerConnection.
 */
#include "connectionlistener.h"

#include "tlsconnection.h"

#include <QFile>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

ConnectionListener::~ConnectionListener()
{
    if (m_listener >= 0)
        ::close(m_listener);
    // SSL_CTX_free does nothing on null, so destruction also works when loadTls was never called
    // or failed before creating the context.
    SSL_CTX_free(m_context);
}

std::optional<QString> ConnectionListener::loadTls(const QString &certificateFile, const QString &keyFile)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context)
        return QStringLiteral("Cannot set up TLS.");
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // Partial writes let a write return after sending only part of a buffer, and a moving write
    // buffer lets the retry pass the remaining bytes from a different address, as a non-blocking
    // socket needs.
    SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(m_context, QFile::encodeName(certificateFile).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(m_context) != 1)
        return QStringLiteral("Cannot use the TLS certificate %1 with the key %2.").arg(certificateFile, keyFile);
    return std::nullopt;
}

std::optional<int> ConnectionListener::bind(int port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return std::nullopt;
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    socklen_t length = sizeof address;
    // getsockname reads back the port the kernel assigned, so bind(0) returns the real free port
    // rather than 0.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, SOMAXCONN) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return std::nullopt;
    return ntohs(address.sin_port);
}

bool ConnectionListener::run(ServeOne serveOne, std::size_t bodyBudget)
{
    for (;;) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            // EINTR and ECONNABORTED affect only a single accept call and are retried at once; the
            // others are resource shortages and pause 50 ms before retrying; any other error ends
            // run with false.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: let the connections that hold them finish.
                if (errno != EINTR && errno != ECONNABORTED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            return false;
        }
        // A connection over the limit is closed before any TLS handshake, so it never costs a
        // thread.
        if (m_active.load() >= m_limits.maximumConnections) {
            ::close(socket);
            continue;
        }
        const int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Counted here, before the thread starts, so the next accept already sees it; the thread
        // decrements it once serveConnection returns.
        ++m_active;
        try {
            // The lambda captures this, so the listener must outlive every detached thread; each
            // thread gets its own copy of serveOne.
            std::thread([this, socket, serveOne, bodyBudget] {
                serveConnection(socket, serveOne, bodyBudget);
                --m_active;
            }).detach();
        } catch (const std::system_error &) {
            // std::thread throws system_error when no thread can be started; the lambda never
            // runs, so the count and the socket are given back here.
            --m_active;
            ::close(socket);
        }
    }
}

void ConnectionListener::serveConnection(int socket, const ServeOne &serveOne, std::size_t bodyBudget)
{
    TlsConnection connection(socket, m_context, m_limits);
    // A failed or timed-out handshake ends the thread without serving any request.
    if (!connection.handshake())
        return;
    for (int served = 0; served < m_limits.requestsPerConnection; ++served) {
        if (!connection.awaitRequest())
            return;
        connection.beginRequest(bodyBudget);
        bool closed = false;
        // last is true only for the final permitted request: with requestsPerConnection 1000 that
        // is when served is 999, so the answer can announce that the connection will close.
        const bool goesOn = serveOne(connection, served + 1 == m_limits.requestsPerConnection, closed);
        // When the answer announced a close, the connection is shut down gracefully whatever
        // serveOne returned.
        if (connection.closingAfterAnswer()) {
            connection.closeGracefully();
            return;
        }
        if (!goesOn || closed)
            return;
    }
}
