// corvane-session-run FOLDER COMMAND [ARGUMENTS...]
//
// Runs COMMAND in a session of its own and fails when any process of that session, however it
// was started (an elevation empties the environment and captures standard error), left a
// sanitizer report in FOLDER. The instrumented programs name their report files after their
// session (tests/sanitizer/defaultoptions.cpp); the session's id is the command's process id.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> reportsOfSession(const fs::path &folder, pid_t session)
{
    const std::string prefix = "session-" + std::to_string(session) + ".";
    std::vector<fs::path> reports;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(prefix))
            reports.push_back(entry.path());
    }
    if (error)
        std::cerr << "corvane-session-run: cannot read " << folder << ": " << error.message() << '\n';
    std::sort(reports.begin(), reports.end());
    return reports;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: corvane-session-run FOLDER COMMAND [ARGUMENTS...]\n";
        return 2;
    }
    const fs::path folder = argv[1];

    const pid_t child = fork();
    if (child < 0) {
        std::perror("corvane-session-run: fork");
        return 2;
    }
    if (child == 0) {
        setsid();
        execvp(argv[2], argv + 2);
        std::perror("corvane-session-run: exec");
        _exit(127);
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("corvane-session-run: waitpid");
            return 2;
        }
    }

    const std::vector<fs::path> reports = reportsOfSession(folder, child);
    for (const fs::path &report : reports) {
        std::cerr << "\n==== sanitizer report " << report.string() << " ====\n"
                  << std::ifstream(report).rdbuf() << '\n';
    }
    if (!reports.empty()) {
        std::cerr << "corvane-session-run: " << reports.size() << " sanitizer report(s) from this test's processes\n";
        return 1;
    }
    if (WIFSIGNALED(status)) {
        // Die the same way, so that the runner still tells a crash from a failure.
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
