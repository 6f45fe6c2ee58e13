#include "hub/app/hubapp.h"

#include "hub/app/corvaneobservability.h"
#include "hub/app/menubaritem.h"
#include "hub/app/observability.h"
#include "hub/model/hubmodel.h"
#include "platform/bundlesettings.h"
#include "platform/networktrust.h"
#include "platform/systempaths.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

HubApp::HubApp(QObject *parent)
    : QObject(parent)
    , m_model(new HubModel(HubEnvironment::current(), this))
    , m_observability(new Observability(Observability::Environment::current(), this))
    , m_menuBarItem(new MenuBarItem(this))
{
    CorvaneObservability::setShared(m_observability);
    connect(m_menuBarItem, &MenuBarItem::openRequested, this, &HubApp::openWindow);
    connect(m_menuBarItem, &MenuBarItem::checkForUpdatesRequested, this, &HubApp::checkForUpdates);
    connect(m_menuBarItem, &MenuBarItem::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

HubApp::~HubApp()
{
    CorvaneObservability::setShared(nullptr);
}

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
    engine.setInitialProperties({{QStringLiteral("hubModel"), QVariant::fromValue(m_model)}});
    engine.load(QUrl(QStringLiteral("qrc:/Corvane/Hub/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!m_window)
        return false;
    // The window's content is built each time it is shown, and so is its start-up.
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            contentShown();
    });
    if (m_window->isVisible())
        contentShown();
    // No account gate stands in front of the window yet: the hub counts as signed in.
    m_model->start();
    return true;
}

void HubApp::contentShown()
{
    m_observability->startReporters(CorvaneProduct::Hub, 0);
    m_observability->logAppOpen(CorvaneProduct::Hub);
}

void HubApp::openWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void HubApp::handleMessage(const InstanceMessage &message)
{
    if (message.kind == InstanceMessage::Kind::OpenURL)
        openURL(message.url);
    else
        openWindow();
}

void HubApp::openURL(const QString &url)
{
    m_model->handleURL(url);
    // What the URL asked for shows in the window.
    openWindow();
}

void HubApp::checkForUpdates()
{
    // Dropped at once: the check reports its outcome through the hub model.
    m_model->checkForUpdates();
}
