#pragma once

#include "accountapi.h"
#include "accountdirectory.h"
#include "apireply.h"
#include "apirequest.h"
#include "codeoutbox.h"
#include "controlapi.h"
#include "packagedigests.h"
#include "releasesfolder.h"
#include "reportinbox.h"
#include "scriptstore.h"
#include "serveroptions.h"
#include "testswitches.h"

#include <memory>
#include <optional>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}

/**
 * @brief The local account server: HTTPS on 127.0.0.1, every account call, the release
 * catalogue and its packages, the reports and the tests' switches.
 *
 * Requests run on a pool of threads; every store behind them is safe across threads.
 * Request bodies above 4 MiB are refused with 413; packages stream from disk.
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
    void serve(const httplib::Request &request, httplib::Response &response, const QByteArray &body, bool bodyTooLarge);
    [[nodiscard]] ApiReply answer(const ApiRequest &request);
    [[nodiscard]] ApiReply releases();
    [[nodiscard]] ApiReply package(const QString &name);
    void deliver(const ApiReply &reply, const TestSwitches::ForPath &switches, httplib::Response &response);

    ServerOptions m_options;
    int m_port = 0;
    std::unique_ptr<httplib::SSLServer> m_http;
    AccountDirectory m_directory;
    ScriptStore m_scripts;
    CodeOutbox m_outbox;
    ReportInbox m_reports;
    TestSwitches m_switches;
    ReleasesFolder m_releases;
    PackageDigests m_digests;
    AccountApi m_accountApi;
    ControlApi m_controlApi;
};
