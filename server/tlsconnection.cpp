/*
 * Runs TLS over one accepted socket with OpenSSL, turning each want-read or want-write result into
 * a poll with a deadline. A request passes through phases: beginRequest starts the header phase
 * with its time and byte limits, get_remote_ip_and_port switches to the body phase, and read
 * enforces each phase's cap. A thread-local pointer lets code on the same thread reach the
 * connection it serves. Destruction sends close_notify if not yet sent, frees the SSL object and
 * closes the socket.
 */
#include "tlsconnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Set by the constructor and cleared by the destructor, it names the connection the thread is
// currently serving.
thread_local TlsConnection *currentConnection = nullptr;

void describe(const sockaddr_storage &address, std::string &ip, int &port)
{
    // For families other than IPv4 and IPv6, ip becomes an empty string and port is left
    // unchanged.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

}

TlsConnection::TlsConnection(int socket, SSL_CTX *context, const ConnectionLimits &limits)
    : m_socket(socket), m_ssl(SSL_new(context)), m_limits(limits)
{
    if (m_ssl)
        SSL_set_fd(m_ssl, socket);
    currentConnection = this;
}

TlsConnection::~TlsConnection()
{
    currentConnection = nullptr;
    if (m_ssl) {
        // Best effort: the close_notify goes out if the socket takes it now (once only).
        if (!(SSL_get_shutdown(m_ssl) & SSL_SENT_SHUTDOWN))
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    ::close(m_socket);
}

TlsConnection *TlsConnection::current()
{
    return currentConnection;
}

bool TlsConnection::wait(short events, Clock::time_point deadline) const
{
    for (;;) {
        // Recomputed each round, so interruptions and capped polls never stretch the deadline;
        // each poll lasts at most 60 s, which keeps the millisecond count within an int.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd descriptor{m_socket, events, 0};
        const int ready = ::poll(&descriptor, 1, int(std::min<long long>(left, 1000 * 60)));
        if (ready > 0)
            return true;
        // A signal interruption loops; any other poll failure counts as not ready, like an expired
        // deadline.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool TlsConnection::handshake()
{
    if (!m_ssl)
        return false;
    // One deadline covers the whole handshake, however many round trips it takes.
    const Clock::time_point deadline = Clock::now() + m_limits.handshake;
    for (;;) {
        const int result = SSL_accept(m_ssl);
        if (result == 1)
            return true;
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ) {
            if (!wait(POLLIN, deadline))
                return false;
        } else if (error == SSL_ERROR_WANT_WRITE) {
            if (!wait(POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
}

bool TlsConnection::awaitRequest()
{
    // Data OpenSSL has already decrypted and buffered does not show on the socket, so SSL_pending
    // is checked before polling; the keep-alive limit bounds the idle wait between requests.
    return SSL_pending(m_ssl) > 0 || wait(POLLIN, Clock::now() + m_limits.keepAlive);
}

void TlsConnection::beginRequest(std::size_t bodyBudget)
{
    m_phase = Phase::Headers;
    m_phaseDeadline = Clock::now() + m_limits.headers;
    m_phaseBytes = 0;
    m_bodyBudget = bodyBudget;
    m_bodyOverBudget = false;
    m_answered = false;
}

TlsConnection::Clock::time_point TlsConnection::readDeadline() const
{
    // A read waits at most the inactivity limit from now and never past the phase's deadline; e.g.
    // with 5 s left in the phase and 30 s of inactivity allowed, the wait ends in 5 s.
    return std::min(m_phaseDeadline, Clock::now() + m_limits.inactivity);
}

bool TlsConnection::is_readable() const
{
    return SSL_pending(m_ssl) > 0 || wait(POLLIN, readDeadline());
}

bool TlsConnection::is_writable() const
{
    return wait(POLLOUT, Clock::now() + m_limits.writeInactivity);
}

ssize_t TlsConnection::read(char *ptr, size_t size)
{
    // Header and body bytes are counted separately; reaching the cap fails the read, and in the
    // body phase it also marks the request as over budget.
    const std::size_t cap = m_phase == Phase::Headers ? m_limits.headerBytes : m_bodyBudget;
    if (m_phaseBytes >= cap) {
        if (m_phase == Phase::Body)
            m_bodyOverBudget = true;
        return -1;
    }
    // Each read is trimmed to what the cap still allows; e.g. a cap of 8192 with 8000 taken reads
    // at most 192 bytes.
    const ssize_t n = readAtMost(ptr, std::min(size, cap - m_phaseBytes));
    if (n > 0)
        m_phaseBytes += std::size_t(n);
    return n;
}

ssize_t TlsConnection::readAtMost(char *ptr, size_t size)
{
    for (;;) {
        // SSL_read takes an int length, so a request is clamped to 1 GiB.
        const int result = SSL_read(m_ssl, ptr, int(std::min<size_t>(size, 1 << 30)));
        if (result > 0)
            return result;
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ) {
            if (!wait(POLLIN, readDeadline()))
                return -1;
        } else if (error == SSL_ERROR_WANT_WRITE) {
            if (!wait(POLLOUT, readDeadline()))
                return -1;
        } else {
            // A clean TLS close reads as end of stream (0); every other error is -1.
            return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
    }
}

ssize_t TlsConnection::write(const char *ptr, size_t size)
{
    size_t written = 0;
    while (written < size) {
        const int result = SSL_write(m_ssl, ptr + written, int(std::min<size_t>(size - written, 1 << 30)));
        if (result > 0) {
            written += size_t(result);
            continue;
        }
        const int error = SSL_get_error(m_ssl, result);
        // Each stall gets a fresh inactivity deadline, so a slow peer that keeps accepting data
        // has no limit on the write overall.
        const Clock::time_point deadline = Clock::now() + m_limits.writeInactivity;
        if (error == SSL_ERROR_WANT_WRITE) {
            if (!wait(POLLOUT, deadline))
                return -1;
        } else if (error == SSL_ERROR_WANT_READ) {
            if (!wait(POLLIN, deadline))
                return -1;
        } else {
            return -1;
        }
    }
    return ssize_t(written);
}

void TlsConnection::get_remote_ip_and_port(std::string &ip, int &port) const
{
    // Asked once per request, right after its headers: the body's time and budget begin.
    m_phase = Phase::Body;
    m_phaseDeadline = Clock::now() + m_limits.body;
    m_phaseBytes = 0;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        describe(address, ip, port);
}

void TlsConnection::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        describe(address, ip, port);
}

bool TlsConnection::discard(std::uint64_t length)
{
    char buffer[16 * 1024];
    while (length > 0) {
        // Calls readAtMost directly, bypassing the phase caps, so discarded bytes are not counted
        // against a budget.
        const ssize_t n = readAtMost(buffer, size_t(std::min<std::uint64_t>(length, sizeof buffer)));
        if (n <= 0)
            return false;
        length -= std::uint64_t(n);
    }
    return true;
}

void TlsConnection::closeGracefully()
{
    // Sends close_notify and half-closes so the peer sees the end, then drains what it still sends
    // for up to 2 s or 64 MiB, so unread incoming data does not make the close reset the
    // connection before the peer has read the reply.
    SSL_shutdown(m_ssl);
    ::shutdown(m_socket, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    char buffer[16 * 1024];
    std::size_t taken = 0;
    while (taken < 64 * 1024 * 1024 && wait(POLLIN, deadline)) {
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        // Raw recv bypasses TLS because the bytes are only thrown away; interruptions and EAGAIN
        // retry, while end of stream or another error stops the drain.
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN)))
            break;
        if (n > 0)
            taken += std::size_t(n);
    }
}
