#include "account/identity/ed25519privatekey.h"
#include "hub/app/commandline.h"
#include "hub/app/displayguard.h"
#include "hub/app/hubapp.h"
#include "hub/app/instancemessage.h"
#include "hub/app/singleinstance.h"
#include "platform/linux/graphicsdevice.h"

#include <QApplication>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThreadPool>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

int main(int argc, char *argv[])
{
    // Read before the application exists: help and version need no display.
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::PrintHelp:
    case CommandLine::Action::PrintVersion:
        std::fputs(qPrintable(commandLine.output), stdout);
        return 0;
    case CommandLine::Action::Refuse:
        std::fputs(qPrintable(commandLine.output), stderr);
        return CommandLine::usageError;
    case CommandLine::Action::Run:
        break;
    }

    std::optional<DisplayGuard> displayGuard(std::in_place, QProcessEnvironment::systemEnvironment(), arguments);
    QApplication app(argc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    // Desktops on Linux title a window "<its title> — <application>": "Apps — Corvane".
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.corvane.hub"));
    if (GraphicsDevice::prefersSoftwareRendering(QProcessEnvironment::systemEnvironment()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    const QList<InstanceMessage> messages = InstanceMessage::fromArguments(QApplication::arguments().mid(1));

    // A second launch hands its URL (or "show the window") to the running hub and leaves.
    std::unique_ptr<SingleInstance> instance;
    const auto folder = SingleInstance::runtimeFolder(QProcessEnvironment::systemEnvironment());
    if (const QString *path = std::get_if<0>(&folder)) {
        instance = std::make_unique<SingleInstance>(*path);
        const SingleInstance::Claim claim = instance->claim();
        if (claim.role == SingleInstance::Role::Secondary) {
            const QString error = instance->deliver(messages);
            if (error.isEmpty())
                return 0;
            std::fprintf(stderr, "corvane-hub: %s\n", qPrintable(error));
            return 1;
        }
        if (!claim.role) {
            std::fprintf(stderr, "corvane-hub: %s Later launches will open a second window.\n", qPrintable(claim.error));
            instance.reset();
        }
    } else {
        std::fprintf(stderr, "corvane-hub: %s Later launches will open a second window.\n",
                     qPrintable(std::get<1>(folder)));
    }

    // The font database is read the first time text is laid out, in the middle of building the
    // window; reading it meanwhile on a worker shortens the way to the first frame. Only the
    // launch that builds the window does so: a second one hands its message over and leaves.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    // The account store makes a key when it is built, and the first key loads the crypto
    // library's algorithms (milliseconds); made meanwhile on a worker, that load is done by then.
    QThreadPool::globalInstance()->start([] { (void)Ed25519PrivateKey::generate(); });
    if (const QString error = HubApp::checkSettings(); !error.isEmpty()) {
        std::fprintf(stderr, "corvane-hub: %s\n", qPrintable(error));
        return 1;
    }

    HubApp hub;
    QQmlApplicationEngine engine;
    if (!hub.showMainWindow(engine)) {
        std::fprintf(stderr, "corvane-hub: the main window could not be created.\n");
        return 1;
    }
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::messageReceived, &hub, &HubApp::handleMessage);
    for (const InstanceMessage &message : messages) {
        if (message.kind == InstanceMessage::Kind::OpenURL)
            hub.openURL(message.url);
    }
    return QApplication::exec();
}
