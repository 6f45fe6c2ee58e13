#include "hub/app/hubapp.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.corvane.hub"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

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
    return QApplication::exec();
}
