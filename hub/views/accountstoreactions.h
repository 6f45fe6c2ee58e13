#pragma once

#include "hub/views/accountactions.h"

#include <QPointer>

class AccountStore;

/**
 * @brief The account store as the settings screen sees it.
 *
 * Holds the store weakly: once it is gone there is no address, nothing is busy and signing
 * out does nothing.
 */
class AccountStoreActions : public AccountActions
{
public:
    explicit AccountStoreActions(AccountStore *store, QObject *parent = nullptr);

    [[nodiscard]] bool busy() const override;
    [[nodiscard]] std::optional<QString> email() const override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> signOutEverywhere() override;

private:
    QPointer<AccountStore> m_store;
};
