#pragma once

#include "hub/model/hubmodel.h"
#include "hub/views/accountactions.h"
#include "hub/views/settingsscreencontent.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The settings screen's switches and account section for QML.
 *
 * `automaticUpdates` is read and written straight through the user defaults the hub model
 * reads (missing means on). The login-item switch keeps no copy of its own: it shows what the
 * system says, read again whenever the screen asks and after every change.
 */
class SettingsScreenPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(AccountActions *account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bool automaticUpdates READ automaticUpdates WRITE setAutomaticUpdates NOTIFY automaticUpdatesChanged)
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY openAtLoginChanged)
    Q_PROPERTY(QString signedInAs READ signedInAs NOTIFY contentChanged)
    /// False while the account store is busy: the whole form is disabled then.
    Q_PROPERTY(bool formEnabled READ formEnabled NOTIFY contentChanged)
    /// How to remove the suite, naming the folders of the model's system.
    Q_PROPERTY(QString uninstallNote READ uninstallNote NOTIFY modelChanged)
    /// Whether there is an account to sign out of.
    Q_PROPERTY(bool accountAvailable READ accountAvailable NOTIFY accountChanged)

public:
    explicit SettingsScreenPresenter(QObject *parent = nullptr);

    [[nodiscard]] HubModel *model() const { return m_model; }
    void setModel(HubModel *model);
    [[nodiscard]] AccountActions *account() const { return m_account; }
    void setAccount(AccountActions *account);

    [[nodiscard]] bool automaticUpdates() const;
    void setAutomaticUpdates(bool enabled);
    [[nodiscard]] bool openAtLogin() const { return m_openAtLogin; }
    [[nodiscard]] const SettingsScreenContent &content() const { return m_content; }
    [[nodiscard]] QString signedInAs() const { return m_content.signedInAs; }
    [[nodiscard]] bool formEnabled() const { return m_content.enabled; }
    [[nodiscard]] bool accountAvailable() const { return m_account != nullptr; }
    [[nodiscard]] QString uninstallNote() const;

    /// Registers or unregisters the login item; a failure lands in the activity log and the
    /// switch shows the system's actual state.
    Q_INVOKABLE void setOpenAtLogin(bool enabled);
    /// Reads the login item's state from the system again.
    Q_INVOKABLE void reloadOpenAtLogin();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void signOutEverywhere();

Q_SIGNALS:
    void modelChanged();
    void accountChanged();
    void automaticUpdatesChanged();
    void openAtLoginChanged();
    void contentChanged();

private:
    void updateContent();

    QPointer<HubModel> m_model;
    QPointer<AccountActions> m_account;
    bool m_openAtLogin = false;
    SettingsScreenContent m_content;
};
