#include "hub/app/hubapp.h"

#include "account/store/accountstore.h"
#include "hub/app/backgroundmode.h"
#include "hub/app/corvaneobservability.h"
#include "hub/app/hubcommands.h"
#include "hub/app/menubaritem.h"
#include "hub/model/hubmodel.h"
#include "hub/views/accountstoreactions.h"
#include "kit/hubicon.h"
#include "platform/bundlesettings.h"
#include "platform/linux/traypresence.h"
#include "platform/networktrust.h"
#include "platform/systempaths.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

HubApp::Environment HubApp::Environment::current()
{
    return {HubEnvironment::current(), AccountEnvironment::current(), Observability::Environment::current(),
            TrayPresence::present()};
}

HubApp::HubApp(QObject *parent) : HubApp(Environment::current(), parent) {}

HubApp::HubApp(Environment environment, QObject *parent)
    : QObject(parent)
    , m_model(new HubModel(environment.hub, this))
    // Build 0, read from the bundle instead; the account server is the hub's.
    , m_account(new AccountStore(CorvaneProduct::Hub, 0, true, environment.hub.apiBaseURL, environment.account, this))
    , m_observability(new Observability(environment.reporting, this))
    , m_accountActions(new AccountStoreActions(m_account, this))
    , m_commands(new HubCommands(m_model, m_account, this))
    , m_backgroundMode(new BackgroundMode(environment.trayAvailable, this))
    , m_trayAvailable(environment.trayAvailable)
{
    CorvaneObservability::setShared(m_observability);
    connect(m_account, &AccountStore::phaseChanged, this, &HubApp::signedInChanged);

    // The tray item is built only where a tray shows it, after the window's first frame. A tray
    // that goes away takes the item out of sight (Qt shows it again when the tray returns), so
    // closing the window must then do what it does without a tray.
    m_trayPresence = new TrayPresence(m_trayAvailable, QDBusConnection::sessionBus(), this);
    connect(m_trayPresence, &TrayPresence::appeared, this, [this] {
        m_trayAvailable = true;
        buildTrayItem();
        m_backgroundMode->trayAppeared();
    });
    connect(m_trayPresence, &TrayPresence::disappeared, this, [this] {
        m_trayAvailable = false;
        m_backgroundMode->trayDisappeared();
    });
    connect(m_commands, &HubCommands::openWindowRequested, this, &HubApp::openWindow);
    connect(m_commands, &HubCommands::closeWindowRequested, this, [this] {
        if (m_window)
            m_window->close();
    });
    // Queued, so the menu that asked has closed before the event loop ends.
    connect(m_commands, &HubCommands::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

HubApp::~HubApp()
{
    CorvaneObservability::setShared(nullptr);
}

void HubApp::buildTrayItem()
{
    if (m_menuBarItem)
        return;
    m_menuBarItem = new MenuBarItem(this);
    connect(m_menuBarItem, &MenuBarItem::openRequested, m_commands, &HubCommands::openWindow);
    connect(m_menuBarItem, &MenuBarItem::checkForUpdatesRequested, m_commands, &HubCommands::checkForUpdates);
    connect(m_menuBarItem, &MenuBarItem::quitRequested, m_commands, &HubCommands::quit);
}

QString HubApp::checkSettings()
{
    const SettingResult<BundleSettings> &loaded = BundleSettings::loadMain();
    if (!loaded)
        return loaded.error;
    if (const auto paths = SystemPaths::fromSettings(*loaded.value); !paths)
        return paths.error;
    // Read once: every network client shares this trust later.
    if (const SettingResult<NetworkTrust> &trust = NetworkTrust::loadMain(); !trust)
        return trust.error;
    return {};
}

bool HubApp::showMainWindow(QQmlApplicationEngine &engine)
{
    // Qt 6.4 has no loadFromModule: modules of static libraries load from their qrc paths.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("hubModel"), QVariant::fromValue(m_model)},
                                 {QStringLiteral("accountStore"), QVariant::fromValue(m_account)},
                                 {QStringLiteral("account"), QVariant::fromValue<AccountActions *>(m_accountActions)},
                                 {QStringLiteral("commands"), QVariant::fromValue(m_commands)}});
    // The stored account is read while the window is built: the gate that asks for it is ready
    // to show the sign-in form sooner.
    m_account->readAhead();
    engine.load(QUrl(QStringLiteral("qrc:/Corvane/Hub/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!m_window)
        return false;
    // The window builds its content each time it is shown, and the start-up runs with it once
    // that content is on screen; closing it drops the content (and with it any half-typed sign-in).
    // Frames may be swapped on the render thread: the start-up runs on this one.
    connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
        if (!m_awaitingFrame)
            return;
        m_awaitingFrame = false;
        contentShown();
    }, Qt::QueuedConnection);
    // The engine deletes the window while it is shown, and the window hides itself once only its
    // QWindow part is left: the handler must not reach it as a QQuickWindow then.
    QWindow *const window = m_window;
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        window->setProperty("contentActive", visible);
        m_awaitingFrame = visible;
        if (!visible)
            m_contentPresented = false;
    });
    m_window->setProperty("contentActive", m_window->isVisible());
    m_awaitingFrame = m_window->isVisible();
    return true;
}

void HubApp::contentShown()
{
    // What the first frame does not show waits for it: the window's icon (read and handed to the
    // window system; the build writes it beside the settings, in the layout of an installation)
    // and the tray item (a widgets menu and its icon drawn at six sizes).
    if (m_window->icon().isNull())
        m_window->setIcon(HubIcon::loadWindowIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor")));
    if (m_trayAvailable)
        buildTrayItem();
    m_contentPresented = true;
    CorvaneObservability::start(*m_account);
    // The sign-in observer runs once with the value the content finds.
    signedInChanged();
    Q_EMIT contentPresented();
}

void HubApp::signedInChanged()
{
    // The observer belongs to the window's content, so it watches only while that is shown,
    // and it starts after the reporting start-up. Only the first start does anything: signing
    // out and in again leaves the model running.
    if (m_contentPresented && m_account->isSignedIn())
        m_model->start();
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
