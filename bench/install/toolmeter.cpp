// Stands between the install road and one of its tools, to see what the tool costs: run as
// <folder>/<tool name> (a link to this program), it runs the tool of that name from the folder
// named in <folder>/meter.conf, waits for it, and appends one line to the log that file names:
//   name, start and end (CLOCK_MONOTONIC, ns), the tool's /proc io figures (read after it was
//   reaped, so with everything it ran), then its arguments; tab-separated.
// The tool's exit status is this program's. Plain C++ and no environment: the privileged script
// runs with an empty one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long nowNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// rchar, wchar, read_bytes, write_bytes, cancelled_write_bytes of this process and its reaped children.
std::string ioFigures()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    std::ostringstream out;
    while (io >> key >> value) {
        if (key == "rchar:" || key == "wchar:" || key == "read_bytes:" || key == "write_bytes:" || key == "cancelled_write_bytes:")
            out << '\t' << value;
    }
    return out.str();
}

}

int main(int argc, char **argv)
{
    const std::string self = argv[0];
    const std::string::size_type slash = self.rfind('/');
    if (slash == std::string::npos) {
        std::fprintf(stderr, "toolmeter: run it by its path\n");
        return 1;
    }
    const std::string folder = self.substr(0, slash);
    const std::string name = self.substr(slash + 1);
    std::ifstream conf(folder + "/meter.conf");
    std::string realFolder, logPath;
    if (!std::getline(conf, realFolder) || !std::getline(conf, logPath)) {
        std::fprintf(stderr, "toolmeter: %s/meter.conf names no tools folder and log\n", folder.c_str());
        return 1;
    }
    const std::string program = realFolder + '/' + name;
    std::vector<char *> arguments{const_cast<char *>(program.c_str())};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);

    const long long start = nowNs();
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        execv(program.c_str(), arguments.data());
        std::fprintf(stderr, "toolmeter: %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const long long end = nowNs();

    std::string line = name + '\t' + std::to_string(start) + '\t' + std::to_string(end) + ioFigures();
    for (int i = 1; i < argc; ++i)
        line += '\t' + std::string(argv[i]);
    line += '\n';
    const int log = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        (void)!write(log, line.data(), line.size());
        close(log);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
