#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AccountStore;
class HubModel;

/**
 * @brief What the main menu and the tray item do. Each action that runs work starts it on the
 * main thread and returns at once; its outcome shows through the stores.
 *
 * Everything but "Sign Out" works at any time, also before sign-in.
 */
class HubCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The commands are created by the application.")
    /// "Sign Out" is offered only while the account is signed in.
    Q_PROPERTY(bool signOutEnabled READ signOutEnabled NOTIFY signOutEnabledChanged)

public:
    HubCommands(HubModel *model, AccountStore *account, QObject *parent = nullptr);

    [[nodiscard]] bool signOutEnabled() const;

    /// "Check for Updates…" and the tray's "Check for Updates".
    Q_INVOKABLE void checkForUpdates();
    /// "Refresh Account".
    Q_INVOKABLE void refreshAccount();
    /// "Sign Out"; does nothing unless signed in.
    Q_INVOKABLE void signOut();
    /// "Open Corvane".
    Q_INVOKABLE void openWindow();
    /// "Close Window": the hub goes on running.
    Q_INVOKABLE void closeWindow();
    /// "Quit Corvane".
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void signOutEnabledChanged();
    void openWindowRequested();
    void closeWindowRequested();
    void quitRequested();

private:
    QPointer<HubModel> m_model;
    QPointer<AccountStore> m_account;
    bool m_signOutEnabled = false;
};
