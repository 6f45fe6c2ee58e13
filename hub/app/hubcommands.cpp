#include "hub/app/hubcommands.h"

#include "account/store/accountstore.h"
#include "hub/model/hubmodel.h"

HubCommands::HubCommands(HubModel *model, AccountStore *account, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_account(account)
    , m_signOutEnabled(account && account->isSignedIn())
{
    if (account) {
        connect(account, &AccountStore::phaseChanged, this, [this] {
            const bool enabled = signOutEnabled();
            if (enabled == m_signOutEnabled)
                return;
            m_signOutEnabled = enabled;
            Q_EMIT signOutEnabledChanged();
        });
    }
}

bool HubCommands::signOutEnabled() const
{
    return m_account && m_account->phase() == AccountStore::Phase::signedIn();
}

// The stores live as long as the process and report every outcome through their state, so
// each task is started and dropped: it runs to its end on its own.

void HubCommands::checkForUpdates()
{
    if (m_model)
        m_model->checkForUpdates();
}

void HubCommands::refreshAccount()
{
    if (m_account)
        m_account->refresh(QStringLiteral("menu"));
}

void HubCommands::signOut()
{
    if (m_account && signOutEnabled())
        m_account->signOut();
}

void HubCommands::openWindow()
{
    Q_EMIT openWindowRequested();
}

void HubCommands::closeWindow()
{
    Q_EMIT closeWindowRequested();
}

void HubCommands::quit()
{
    Q_EMIT quitRequested();
}
