#pragma once

#include "account/client/corvaneaccountconfig.h"
#include "account/identity/cachedaccount.h"
#include "account/identity/deviceidentity.h"
#include "account/identity/keychain.h"
#include "platform/bundlesettings.h"
#include "platform/networktrust.h"
#include "platform/systemevents.h"
#include "platform/userdefaults.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// What the account store's start-up loads: this device's identity and the signed-in account, if any.
struct StoredAccount {
    DeviceIdentity identity;
    std::optional<CachedAccount> account;
};

/**
 * @brief Everything the account store takes from outside: stores, settings, the clock and the
 * system's events. The application passes `current()`; tests pass their own.
 */
struct AccountEnvironment {
    /// Given the interactive flag and the signed-out flag; runs on a worker thread.
    using Loader = std::function<KeychainResult<StoredAccount, CachedAccountError>(bool interactive, bool signedOut)>;

    /// The TLS anchors of the account server.
    NetworkTrust trust;
    /// Where the device identity and the account are kept; none: the user's keychain.
    std::optional<Keychain> keychain;
    /// Holds "corvane.account.signedOut"; none: the user's defaults.
    std::shared_ptr<UserDefaults> defaults;
    /// Wake and became-active events; none: events that never come.
    std::shared_ptr<SystemEvents> events;
    /// The bundle settings a build number is read from when the creator asks for it.
    BundleSettings bundle;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    /// How often the session is refreshed.
    std::chrono::milliseconds refreshInterval{qint64(CorvaneAccountConfig::refreshInterval() * 1000)};
    /// How long an account request may stay without progress.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
    /// The start-up's load; empty: the identity and account from `keychain`.
    Loader loadStoredAccount;

    /// The running application's: its bundle settings, the user's keychain and defaults, and
    /// this desktop's events. Call it on the main thread once the GUI application exists, so
    /// that its activation reaches the store.
    [[nodiscard]] static AccountEnvironment current();

    /// The standard load over `keychain`: the device identity (made on first use), then the
    /// cached account unless the user signed out.
    [[nodiscard]] static KeychainResult<StoredAccount, CachedAccountError> loadFromKeychain(const Keychain &keychain,
                                                                                          bool interactive, bool signedOut);
};
