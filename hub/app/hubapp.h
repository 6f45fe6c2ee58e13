#pragma once

#include "account/store/accountenvironment.h"
#include "hub/app/instancemessage.h"
#include "hub/app/observability.h"
#include "hub/model/hubenvironment.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

class AccountActions;
class AccountStore;
class BackgroundMode;
class HubCommands;
class HubModel;
class MenuBarItem;
class QQmlApplicationEngine;
class TrayPresence;

/**
 * @brief The hub's application structure: owns the hub model and the account store, shows the
 * main window and the tray item, and routes URLs, menu commands and second launches.
 *
 * The hub model starts when the account becomes signed in. Closing the window leaves the hub
 * running where the desktop shows it without a window (see BackgroundMode), and quits it
 * elsewhere; "Open Corvane" (or launching the hub again) shows it once more, and each showing
 * builds its content and runs the reporting start-up again. Only the content is built before
 * the window's first frame: the window's icon, the tray item, the reporting start-up and the
 * model's start follow that frame.
 */
class HubApp : public QObject
{
    Q_OBJECT
public:
    /// What the stores and the reporting take from outside; tests pass their own.
    struct Environment {
        HubEnvironment hub;
        AccountEnvironment account;
        Observability::Environment reporting;
        /// Whether the desktop has a tray to show the hub's item in; without one, the hub
        /// watches for one to appear.
        bool trayAvailable = false;

        /// The running hub's, from its bundle settings and this user's folders.
        [[nodiscard]] static Environment current();
    };

    explicit HubApp(QObject *parent = nullptr);
    explicit HubApp(Environment environment, QObject *parent = nullptr);
    ~HubApp() override;

    /// Reads the bundle settings the hub cannot run without; returns the reason they are
    /// unusable, or an empty string.
    [[nodiscard]] static QString checkSettings();

    [[nodiscard]] HubModel *model() const { return m_model; }
    [[nodiscard]] AccountStore *account() const { return m_account; }
    [[nodiscard]] HubCommands *commands() const { return m_commands; }
    /// The tray item; null while the desktop has no tray, and until the window's first frame.
    [[nodiscard]] MenuBarItem *menuBarItem() const { return m_menuBarItem; }
    [[nodiscard]] Observability *observability() const { return m_observability; }
    [[nodiscard]] BackgroundMode *backgroundMode() const { return m_backgroundMode; }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }

    /// Loads the main window into `engine`; false when it could not be created.
    bool showMainWindow(QQmlApplicationEngine &engine);

    /// Brings the hub to the front with its window shown.
    void openWindow();
    /// A message from a launch: the command line's at a cold start, a second launch's later.
    void handleMessage(const InstanceMessage &message);
    /// Every URL delivered to the hub goes to the hub model, whatever the account's phase.
    void openURL(const QString &url);

Q_SIGNALS:
    /// The window's content is on screen (after the first frame of each showing) and its
    /// start-up has run.
    void contentPresented();

private:
    void contentShown();
    void signedInChanged();
    void buildTrayItem();

    HubModel *m_model;
    AccountStore *m_account;
    Observability *m_observability;
    AccountActions *m_accountActions;
    HubCommands *m_commands;
    MenuBarItem *m_menuBarItem = nullptr;
    BackgroundMode *m_backgroundMode;
    TrayPresence *m_trayPresence = nullptr;
    bool m_trayAvailable;
    QPointer<QQuickWindow> m_window;
    /// Between a showing's first frame and the window's hiding.
    bool m_contentPresented = false;
    bool m_awaitingFrame = false;
};
