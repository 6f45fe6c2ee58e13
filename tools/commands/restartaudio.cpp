// Stands in for `/usr/bin/killall coreaudiod` as the hub runs it with administrator rights:
// `[--systemctl PROGRAM] coreaudiod`. Restarts the sound server of the user who asked (the
// user pkexec names in PKEXEC_UID, else the caller): whichever of its PipeWire and PulseAudio
// user services are active. Fails when none is. --systemctl replaces /usr/bin/systemctl in tests.
#include "toolmain.h"

#include "tools/signing/childprocess.h"

#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace {
constexpr const char *tool = "killall";

const QStringList soundServices = {QStringLiteral("pipewire.service"), QStringLiteral("pipewire-pulse.service"),
                                   QStringLiteral("wireplumber.service"), QStringLiteral("pulseaudio.service")};

struct Account {
    uid_t uid;
    QString name;
};

std::optional<Account> askingUser()
{
    uid_t uid = ::getuid();
    const QByteArray named = qgetenv("PKEXEC_UID");
    if (!named.isEmpty()) {
        bool ok = false;
        uid = uid_t(named.toUInt(&ok));
        if (!ok)
            return std::nullopt;
    }
    const passwd *account = ::getpwuid(uid);
    if (!account)
        return std::nullopt;
    return Account{uid, QString::fromLocal8Bit(account->pw_name)};
}
}

int main(int argc, char **argv)
{
    QStringList arguments = ToolMain::arguments(argc, argv);
    QString systemctl = QStringLiteral("/usr/bin/systemctl");
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--systemctl")) {
        systemctl = arguments[1];
        arguments.remove(0, 2);
    }
    if (arguments != QStringList{QStringLiteral("coreaudiod")})
        return ToolMain::fail(tool, QStringLiteral("usage: killall coreaudiod"), ToolMain::usageStatus);
    const std::optional<Account> user = askingUser();
    if (!user)
        return ToolMain::fail(tool, QStringLiteral("the user who asked for the restart is unknown"));

    // Root reaches the user's service manager through its machine name; the user reaches its
    // own through its runtime folder, which the elevation's empty environment does not name.
    QStringList manager{QStringLiteral("--user")};
    QStringList environment;
    if (::geteuid() == 0) {
        manager.prepend(QStringLiteral("--machine=%1@.host").arg(user->name));
    } else {
        const QString runtime = QStringLiteral("/run/user/%1").arg(user->uid);
        environment << QStringLiteral("XDG_RUNTIME_DIR=") + runtime
                    << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=%1/bus").arg(runtime);
    }

    QStringList active;
    for (const QString &service : soundServices) {
        const Checked<ChildProcess::Result> state =
            ChildProcess::run(systemctl, manager + QStringList{QStringLiteral("is-active"), QStringLiteral("--quiet"), service}, environment);
        if (!state)
            return ToolMain::fail(tool, state.error());
        if (state->exitStatus == 0)
            active.append(service);
    }
    if (active.isEmpty())
        return ToolMain::fail(tool, QStringLiteral("no sound server (PipeWire or PulseAudio) is running for %1").arg(user->name));
    const Checked<ChildProcess::Result> restart =
        ChildProcess::run(systemctl, manager + QStringList{QStringLiteral("restart")} + active, environment);
    if (!restart)
        return ToolMain::fail(tool, restart.error());
    if (restart->exitStatus != 0)
        return ToolMain::fail(tool, QStringLiteral("the sound server could not be restarted: %1").arg(restart->firstLine()));
    std::printf("restarted %s for %s\n", active.join(QLatin1Char(' ')).toUtf8().constData(), user->name.toUtf8().constData());
    return 0;
}
