#pragma once

#include <chrono>
#include <cstddef>

/// How long and how much one client may take of the server; none of it holds another client.
struct ConnectionLimits {
    using Seconds = std::chrono::seconds;

    /// Connections served at once; further ones are closed as soon as they are accepted.
    int maximumConnections = 512;
    /// The whole TLS handshake.
    Seconds handshake{10};
    /// A request line and its headers, from their first byte to their last.
    Seconds headers{10};
    /// A request body, whole.
    Seconds body{60};
    /// The longest wait for the next bytes of a request.
    Seconds inactivity{10};
    /// An idle connection between two requests.
    Seconds keepAlive{5};
    /// The longest wait for a slow reader to take the next bytes of an answer.
    Seconds writeInactivity{120};
    /// Request line and headers together.
    std::size_t headerBytes = 64 * 1024;
    /// Requests on one connection before it is closed.
    int requestsPerConnection = 1000;
};
