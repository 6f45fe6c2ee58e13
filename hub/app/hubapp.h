#pragma once

#include "hub/app/instancemessage.h"

#include <QQuickWindow>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class HubModel;
class MenuBarItem;
class Observability;
class QQmlApplicationEngine;

/**
 * @brief The hub's application structure: owns the hub model and the reporting, shows the
 * main window and the tray item, and routes URLs and second launches to them.
 *
 * Closing the window leaves the hub running; "Open Corvane" (or launching the hub again)
 * shows it once more.
 */
class HubApp : public QObject
{
    Q_OBJECT
public:
    explicit HubApp(QObject *parent = nullptr);
    ~HubApp() override;

    /// Reads the bundle settings the hub cannot run without; returns the reason they are
    /// unusable, or an empty string.
    [[nodiscard]] static QString checkSettings();

    [[nodiscard]] HubModel *model() const { return m_model; }
    [[nodiscard]] MenuBarItem *menuBarItem() const { return m_menuBarItem; }
    [[nodiscard]] Observability *observability() const { return m_observability; }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }

    /// Loads the main window into `engine`; false when it could not be created.
    bool showMainWindow(QQmlApplicationEngine &engine);

    /// Brings the hub to the front with its window shown.
    void openWindow();
    /// A message from a launch: the command line's at a cold start, a second launch's later.
    void handleMessage(const InstanceMessage &message);
    /// Every URL delivered to the hub goes to the hub model, whatever the account's phase.
    void openURL(const QString &url);
    /// Starts an update check and returns at once.
    void checkForUpdates();

private:
    void contentShown();

    HubModel *m_model;
    Observability *m_observability;
    MenuBarItem *m_menuBarItem;
    QPointer<QQuickWindow> m_window;
};
