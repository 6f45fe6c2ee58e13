// The test and demo elevation (bundle setting CorvaneElevationCommand): `PROGRAM [ARGUMENT…]`.
// It grants no rights. It imitates what a command meets under pkexec: an empty environment
// (PATH, a HOME of its own, SHELL, USER, LOGNAME and PKEXEC_UID naming the caller), "/" as
// working folder, and pkexec's exit statuses: the program's own, or 127 when it cannot be run.
#include "toolmain.h"

#include "tools/signing/filetree.h"

#include <QByteArray>

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr const char *tool = "corvane-elevate";
constexpr int cannotRunStatus = 127;

// The fresh HOME goes again after the program ends, as root's never holds the caller's files.
void removeFolder(const QByteArray &path)
{
    if (Checked<UniqueFd> folder = FileTree::openFolder(QFile::decodeName(path)))
        (void)FileTree::removeContents(folder->get());
    ::rmdir(path.constData());
}
}

int main(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] != '/')
        return ToolMain::fail(tool, QStringLiteral("usage: corvane-elevate /ABSOLUTE/PROGRAM [ARGUMENT…]"), cannotRunStatus);
    const uid_t uid = ::getuid();
    const passwd *account = ::getpwuid(uid);
    const QByteArray name = account ? QByteArray(account->pw_name) : QByteArray::number(uid);
    QByteArray home("/tmp/corvane-elevate-home.XXXXXX");
    if (!::mkdtemp(home.data()))
        return ToolMain::fail(tool, QStringLiteral("no home folder can be made: %1").arg(FileTree::lastErrorText()), cannotRunStatus);

    std::vector<QByteArray> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + home, "SHELL=/bin/sh",
                                           "USER=" + name, "LOGNAME=" + name, "PKEXEC_UID=" + QByteArray::number(uid)};
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir("/") == 0)
            ::execve(argv[1], argv + 1, envp.data());
        ToolMain::fail(tool, QStringLiteral("cannot run %1: %2").arg(QFile::decodeName(argv[1]), FileTree::lastErrorText()));
        ::_exit(cannotRunStatus);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    removeFolder(home);
    if (child < 0)
        return ToolMain::fail(tool, QStringLiteral("cannot start: %1").arg(FileTree::lastErrorText()), cannotRunStatus);
    return WIFEXITED(status) ? WEXITSTATUS(status) : cannotRunStatus;
}
