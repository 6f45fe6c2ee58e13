/*
 * Builds the application's default environment and the standard start-up load. current takes each
 * dependency from its main or default instance. loadFromKeychain first loads or creates the device
 * identity through the given keychain, then loads the cached account unless the user signed out,
 * and it stops at the first failure.
 */
#include "account/store/accountenvironment.h"

#include "platform/linux/desktopsystemevents.h"

AccountEnvironment AccountEnvironment::current()
{
    AccountEnvironment environment;
    environment.trust = NetworkTrust::main();
    environment.keychain = Keychain::main();
    environment.defaults = std::make_shared<UserDefaults>();
    environment.events = std::make_shared<DesktopSystemEvents>();
    environment.bundle = BundleSettings::main();
    return environment;
}

KeychainResult<StoredAccount, CachedAccountError> AccountEnvironment::loadFromKeychain(const Keychain &keychain, bool interactive,
                                                                                        bool signedOut)
{
    // Both callbacks pass on the same interactive flag, so the identity items and the account are
    // read with one interaction setting.
    auto identity = DeviceIdentity::loadOrCreate(
        [&](const QString &item) { return keychain.read(item, interactive); },
        [&](const QString &item, const QByteArray &bytes) { return keychain.addIfAbsent(item, bytes, interactive); });
    if (!identity)
        return CachedAccountError{identity.error()};
    // A user who signed out stays signed out, whatever the keychain still holds.
    std::optional<CachedAccount> account;
    if (!signedOut) {
        auto loaded = loadCachedAccount(keychain, interactive);
        if (!loaded)
            return loaded.error();
        account = std::move(loaded).value();
    }
    return StoredAccount{std::move(identity).value(), std::move(account)};
}
