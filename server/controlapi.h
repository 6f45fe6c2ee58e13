#pragma once

#include "apireply.h"
#include "apirequest.h"

#include <QByteArray>

#include <optional>

class ReleasesFolder;
class ReportInbox;
class TestSwitches;

/**
 * @brief The tests' control calls under /control/, open only with the token given at start.
 *
 * Every call carries the header "X-Control-Token". Calls (JSON bodies):
 * - POST /control/override {"path", "status", "body" (text, default empty), "contentType"
 *   (default "application/json")}; without "status" the path's override is removed
 * - POST /control/delay {"milliseconds", "path" (optional: every path when left out)}
 * - POST /control/drop-mid-body {"path", "enabled"}
 * - POST /control/omit-content-length {"path", "enabled"}
 * - POST /control/releases {"dir"}: publish from another releases folder
 * - POST /control/clear: removes every switch (accounts, scripts and reports stay)
 * - GET /control/reports/<crash|error|analytics>: {"reports": [...]}
 * Without a token at start the control calls do not exist (404).
 */
class ControlApi
{
public:
    static constexpr auto prefix = "/control/";

    ControlApi(QByteArray token, TestSwitches &switches, ReleasesFolder &releases, ReportInbox &reports)
        : m_token(std::move(token)), m_switches(switches), m_releases(releases), m_reports(reports) {}

    [[nodiscard]] ApiReply handle(const ApiRequest &request);

private:
    [[nodiscard]] ApiReply dispatch(const ApiRequest &request);

    QByteArray m_token;
    TestSwitches &m_switches;
    ReleasesFolder &m_releases;
    ReportInbox &m_reports;
};
