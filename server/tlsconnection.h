#pragma once

#include "connectionlimits.h"

#include <httplib.h>

#include <openssl/ssl.h>

#include <chrono>

/**
 * @brief One client's TLS connection, read and written with deadlines, as the HTTP library's
 * stream.
 *
 * The socket is non-blocking: every wait is a poll that ends at the current deadline, so a
 * client that sends its headers or body a byte at a time is cut off when its time is up,
 * whatever it sends. Reads are counted per request: the request line and headers against
 * their own cap, then the body against the body budget, so nothing reads past either.
 *
 * Lives on the thread that serves the connection; `current()` is that thread's connection.
 */
class TlsConnection : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    TlsConnection(int socket, SSL_CTX *context, const ConnectionLimits &limits);
    ~TlsConnection() override;
    TlsConnection(const TlsConnection &) = delete;
    TlsConnection &operator=(const TlsConnection &) = delete;

    [[nodiscard]] static TlsConnection *current();

    /// The TLS handshake, within its deadline.
    bool handshake();
    /// Waits (up to the keep-alive time) for the next request to begin; false when none does.
    bool awaitRequest();
    /// Starts a request: its headers' deadline and byte count begin now.
    void beginRequest(std::size_t bodyBudget);
    /// Reads and throws away `length` body bytes, beyond the budget; false when they do not
    /// all come within the body's deadline.
    bool discard(std::uint64_t length);

    /// Ends the TLS session and stops sending, then takes in what the client still sends for a
    /// moment, so that closing with its unread bytes does not reset the connection before the
    /// client has read the answer.
    void closeGracefully();

    /// The body went past its budget (the reads that would have passed it failed).
    [[nodiscard]] bool bodyOverBudget() const { return m_bodyOverBudget; }
    /// The connection must close after this answer (part of a request is still unread).
    void closeAfterAnswer() { m_closeAfterAnswer = true; }
    [[nodiscard]] bool closingAfterAnswer() const { return m_closeAfterAnswer; }
    /// The server wrote an answer of its own for this request (not one of the library's).
    void markAnswered() { m_answered = true; }
    [[nodiscard]] bool answered() const { return m_answered; }

    // httplib::Stream
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return m_socket; }

private:
    enum class Phase { Headers, Body };

    /// Waits for the socket to become readable or writable, no later than `deadline`.
    [[nodiscard]] bool wait(short events, Clock::time_point deadline) const;
    [[nodiscard]] Clock::time_point readDeadline() const;
    /// One read of the socket, within the current deadline, outside any budget.
    ssize_t readAtMost(char *ptr, size_t size);

    int m_socket;
    SSL *m_ssl = nullptr;
    ConnectionLimits m_limits;
    // The library asks for the peer's address once the headers are in: that marks the body.
    mutable Phase m_phase = Phase::Headers;
    mutable Clock::time_point m_phaseDeadline;
    mutable std::size_t m_phaseBytes = 0;
    std::size_t m_bodyBudget = 0;
    bool m_bodyOverBudget = false;
    bool m_closeAfterAnswer = false;
    bool m_answered = false;
};
