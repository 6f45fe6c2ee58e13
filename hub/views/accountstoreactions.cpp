/*
 * Adapts the account store to the settings screen. It forwards the store's change signals and
 * answers busy and email from the store while it exists. Once the weak pointer is null it answers
 * not busy and no address, and sign-outs do nothing.
 */
#include "hub/views/accountstoreactions.h"

#include "account/store/accountstore.h"

AccountStoreActions::AccountStoreActions(AccountStore *store, QObject *parent) : AccountActions(parent), m_store(store)
{
    if (!store)
        return;
    connect(store, &AccountStore::busyChanged, this, &AccountActions::busyChanged);
    connect(store, &AccountStore::emailChanged, this, &AccountActions::emailChanged);
    // Both values fall back once the store is gone, so both signals fire to refresh the screen.
    connect(store, &QObject::destroyed, this, [this] {
        Q_EMIT busyChanged();
        Q_EMIT emailChanged();
    });
}

bool AccountStoreActions::busy() const
{
    return m_store && m_store->busy();
}

std::optional<QString> AccountStoreActions::email() const
{
    return m_store ? m_store->email() : std::nullopt;
}

QCoro::Task<> AccountStoreActions::signOut()
{
    // The store guards itself across its own waits.
    if (QPointer<AccountStore> store = m_store)
        co_await store->signOut();
}

QCoro::Task<> AccountStoreActions::signOutEverywhere()
{
    if (QPointer<AccountStore> store = m_store)
        co_await store->signOutEverywhere();
}
