#pragma once

#include "accountapi.h"
#include "accountdirectory.h"
#include "apireply.h"
#include "apirequest.h"
#include "codeoutbox.h"
#include "connectionlistener.h"
#include "controlapi.h"
#include "packagedigests.h"
#include "releasesfolder.h"
#include "reportinbox.h"
#include "scriptstore.h"
#include "serveroptions.h"
#include "statefile.h"
#include "testswitches.h"

#include <memory>
#include <optional>

class HttpRouter;
namespace httplib {
struct Request;
struct Response;
}

/**
 * @brief The local account server: HTTPS on 127.0.0.1, every account call, the release
 * catalogue and its packages, the reports and the tests' switches.
 *
 * Each connection has a thread of its own and deadlines for its handshake, headers and body
 * (ConnectionLimits), so slow or idle clients hold nobody else up; every store behind the
 * calls is safe across threads. A request body above 4 MiB is refused with 413 before it is
 * read, whatever the method; a body that cannot be read (malformed chunks, multipart, a
 * compressed body) gets 400 or 415, each with the error envelope. Packages stream from disk.
 */
class AccountServer
{
public:
    static constexpr qsizetype maximumBodySize = 4 * 1024 * 1024;

    explicit AccountServer(const ServerOptions &options);
    ~AccountServer();

    /// Makes or loads the TLS material, checks the releases folder and the codes file.
    [[nodiscard]] std::optional<QString> prepare();
    /// Binds 127.0.0.1; returns the port, or none.
    [[nodiscard]] std::optional<int> bind();
    /// Serves until the process ends.
    bool listen();
    /// Prints a line on standard output (shared with the codes).
    void print(const QString &line) { m_outbox.print(line); }

private:
    enum class BodyFault { None, TooLarge, Unreadable };

    /// Refuses, before its body is read, a request whose body cannot be taken.
    [[nodiscard]] bool screen(const httplib::Request &request, httplib::Response &response);
    /// Gives the library's own error answers (unreadable requests) the error envelope.
    [[nodiscard]] bool explain(httplib::Response &response);
    void serve(const httplib::Request &request, httplib::Response &response, const QByteArray &body, BodyFault fault);
    [[nodiscard]] ApiReply answer(const ApiRequest &request);
    [[nodiscard]] ApiReply releases();
    [[nodiscard]] ApiReply package(const QString &name);
    void deliver(const ApiReply &reply, const TestSwitches::ForPath &switches, httplib::Response &response);

    ServerOptions m_options;
    int m_port = 0;
    std::unique_ptr<HttpRouter> m_http;
    ConnectionListener m_listener;
    AccountDirectory m_directory;
    ScriptStore m_scripts;
    CodeOutbox m_outbox;
    ReportInbox m_reports;
    TestSwitches m_switches;
    ReleasesFolder m_releases;
    PackageDigests m_digests;
    std::unique_ptr<StateFile> m_state;
    AccountApi m_accountApi;
    ControlApi m_controlApi;
};
