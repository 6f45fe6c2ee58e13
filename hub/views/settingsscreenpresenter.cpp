/*
 * Backs the settings screen in QML from three sources: the hub model for the login item and the
 * automatic-update default, the account actions for the signed-in line and form state, and the
 * system paths for the uninstall note. Account changes flow through updateContent, which emits
 * contentChanged only on a real change. The login item is cached in m_openAtLogin and refreshed by
 * reloadOpenAtLogin; sign-outs run as launched tasks.
 */
#include "hub/views/settingsscreenpresenter.h"

#include "hub/views/launchaction.h"
#include "hub/views/modelbinding.h"

SettingsScreenPresenter::SettingsScreenPresenter(QObject *parent)
    : QObject(parent), m_content(SettingsScreenContent::make(false, std::nullopt))
{
}

void SettingsScreenPresenter::setModel(HubModel *model)
{
    // No model signals are passed, so the old connections are dropped and none are made; the login
    // item is only read here and on request.
    if (!rebindModel(m_model, model, this, &SettingsScreenPresenter::reloadOpenAtLogin))
        return;
    reloadOpenAtLogin();
    // automaticUpdates keeps no copy, so its readers are told it may differ under the new model.
    Q_EMIT automaticUpdatesChanged();
    Q_EMIT modelChanged();
}

void SettingsScreenPresenter::setAccount(AccountActions *account)
{
    if (m_account == account)
        return;
    if (m_account)
        disconnect(m_account, nullptr, this, nullptr);
    m_account = account;
    if (m_account) {
        connect(m_account, &AccountActions::busyChanged, this, &SettingsScreenPresenter::updateContent);
        connect(m_account, &AccountActions::emailChanged, this, &SettingsScreenPresenter::updateContent);
        // A deleted account leaves nothing to sign out of.
        connect(m_account, &QObject::destroyed, this, [this] {
            updateContent();
            Q_EMIT accountChanged();
        });
    }
    // Runs for a null account too, so the section drops to the no-account content.
    updateContent();
    Q_EMIT accountChanged();
}

void SettingsScreenPresenter::updateContent()
{
    SettingsScreenContent content = m_account ? SettingsScreenContent::make(m_account->busy(), m_account->email())
                                              : SettingsScreenContent::make(false, std::nullopt);
    if (content == m_content)
        return;
    m_content = std::move(content);
    Q_EMIT contentChanged();
}

QString SettingsScreenPresenter::uninstallNote() const
{
    // Without a model a default SystemPaths names the folders.
    return SettingsScreenContent::uninstallNote(m_model ? m_model->environment().paths : SystemPaths());
}

bool SettingsScreenPresenter::automaticUpdates() const
{
    // With no model the switch reads on, the same as a missing key.
    if (!m_model)
        return true;
    return m_model->environment().defaults->optionalBool(HubModel::automaticUpdatesKey).value_or(true);
}

void SettingsScreenPresenter::setAutomaticUpdates(bool enabled)
{
    // Setting the current value again writes nothing and emits nothing.
    if (!m_model || automaticUpdates() == enabled)
        return;
    UserDefaults &defaults = *m_model->environment().defaults;
    defaults.setBool(HubModel::automaticUpdatesKey, enabled);
    // Written through at once: the daily check reads the file.
    defaults.sync();
    Q_EMIT automaticUpdatesChanged();
}

void SettingsScreenPresenter::setOpenAtLogin(bool enabled)
{
    // Without a model nothing is registered, yet the switch is still reloaded and told to refresh.
    if (m_model)
        m_model->setOpenAtLogin(enabled);
    reloadOpenAtLogin();
    // The switch may have moved on its own; it must show the system's state either way.
    Q_EMIT openAtLoginChanged();
}

void SettingsScreenPresenter::reloadOpenAtLogin()
{
    const bool enabled = m_model && m_model->openAtLogin();
    // Emits only on a real change; setOpenAtLogin adds its own emit for the case where this
    // returns early.
    if (enabled == m_openAtLogin)
        return;
    m_openAtLogin = enabled;
    Q_EMIT openAtLoginChanged();
}

void SettingsScreenPresenter::signOut()
{
    // The QPointer is copied into the task, which checks it, since the account may be deleted
    // before the task runs.
    launchAction([account = m_account]() -> QCoro::Task<> {
        if (account)
            co_await account->signOut();
    });
}

void SettingsScreenPresenter::signOutEverywhere()
{
    // As in signOut, an account deleted in the meantime makes the task do nothing.
    launchAction([account = m_account]() -> QCoro::Task<> {
        if (account)
            co_await account->signOutEverywhere();
    });
}
