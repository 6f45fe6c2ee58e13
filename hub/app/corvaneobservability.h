#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class AccountStore;
class Observability;

/// The reporting start-up and the reporters' entry points, for the hub's one Observability.
namespace CorvaneObservability {

/// The instance the functions below use; they do nothing while none is set.
void setShared(Observability *observability);

/// Runs each time the window's content is shown: starts the reporters, hands the store the
/// account-change handler and logs "app_open".
void start(AccountStore &store);
void onAccountChangeHandler(const std::optional<QString> &accountId);
void logEvent(const QString &name, const QVariantMap &parameters);
void reportError(const QString &message);

}
