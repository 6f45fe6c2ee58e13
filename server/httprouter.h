#pragma once

#include <httplib.h>

/// The HTTP library's parsing and routing, fed one request at a time from our own connections.
class HttpRouter : public httplib::Server
{
public:
    /// Reads one request from `stream`, routes it and writes the answer; false when the
    /// connection cannot go on. `closed` turns true when the client asked to close.
    bool serveOne(httplib::Stream &stream, bool last, bool &closed) { return process_request(stream, last, closed, nullptr); }
    /// The library streams an answer's body only while it believes it is listening.
    void listeningOn(int socket) { svr_sock_ = socket; }
};
