/*
 * Forwards account changes, events and error reports to one shared Observability, held in a
 * QPointer so every entry point does nothing while it is unset or destroyed. start launches the
 * reporters and registers the account-change handler with the store.
 */
#include "hub/app/corvaneobservability.h"

#include "account/store/accountstore.h"
#include "hub/app/observability.h"
#include "hub/reporting/reportingclients.h"

#include <QPointer>

namespace {
QPointer<Observability> shared;
}

namespace CorvaneObservability {

void setShared(Observability *observability)
{
    shared = observability;
}

void start(AccountStore &store)
{
    if (!shared)
        return;
    shared->startReporters(store.product(), store.build());
    store.setOnAccountChange(&onAccountChangeHandler);
    shared->logAppOpen(store.product());
}

void onAccountChangeHandler(const std::optional<QString> &accountId)
{
    if (shared)
        shared->clients().setUser(accountId);
}

void logEvent(const QString &name, const QVariantMap &parameters)
{
    if (shared)
        shared->clients().logEvent(name, parameters);
}

void reportError(const QString &message)
{
    if (shared)
        shared->clients().reportError(message);
}

}
