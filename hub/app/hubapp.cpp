#include "hub/app/hubapp.h"

#include "platform/bundlesettings.h"
#include "platform/networktrust.h"
#include "platform/systempaths.h"

#include <QQmlApplicationEngine>
#include <QUrl>

HubApp::HubApp(QObject *parent) : QObject(parent) {}

HubApp::~HubApp() = default;

QString HubApp::checkSettings()
{
    const SettingResult<BundleSettings> &loaded = BundleSettings::loadMain();
    if (!loaded)
        return loaded.error;
    if (const auto paths = SystemPaths::fromSettings(*loaded.value); !paths)
        return paths.error;
    if (const auto trust = NetworkTrust::fromSettings(*loaded.value); !trust)
        return trust.error;
    return {};
}

bool HubApp::showMainWindow(QQmlApplicationEngine &engine)
{
    // Qt 6.4 has no loadFromModule: modules of static libraries load from their qrc paths.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Corvane/Hub/Main.qml")));
    return !engine.rootObjects().isEmpty();
}
