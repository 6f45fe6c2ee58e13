/*
 * Routes each item operation through two backends in a fixed order, the data-protection store
 * first and the legacy store second. Each backend status picks the next step: success or a
 * decisive failure ends the call, while itemNotFound or missingEntitlement from the first store
 * moves on to the second. Every legacy call runs inside legacyGuarded, which holds one
 * process-wide recursive lock while it saves, sets and restores the legacy store's interaction
 * setting. The free functions forward to the single instance from Keychain::main.
 */
#include "account/identity/keychain.h"

#include "account/client/corvaneaccountconfig.h"
#include "platform/keychainbackend.h"
#include "platform/linux/filekeychain.h"
#include "platform/linux/secretservicekeychain.h"

#include <QRecursiveMutex>

namespace {

constexpr auto accountService = "com.corvane.account";

// The legacy store's interaction setting is global to the process, so its save, set and
// restore must never interleave with another legacy call.
QRecursiveMutex &keychainLock()
{
    // A function-local static, built on first use and shared by every Keychain instance, not only
    // by main().
    static QRecursiveMutex lock;
    return lock;
}

enum class Mode { DataProtection, Legacy };
// The loops walk this array in order, which is what makes the data-protection store answer first.
constexpr Mode modes[] = {Mode::DataProtection, Mode::Legacy};

// Beside a working Secret Service the file store is only where older items may linger: one
// that others can change must neither feed the account nor keep the user from signing in.
bool ignoresUnsafeLegacy(qint32 legacyStatus, qint32 dataProtectionStatus)
{
    // Only unsafeStorage is ignored, and never when the first store lacks its entitlement, because
    // then the file store is the only store and its refusal has to reach the user.
    if (legacyStatus != KeychainStatus::unsafeStorage || dataProtectionStatus == KeychainStatus::missingEntitlement)
        return false;
    qWarning("The keychain's file store is open to other users; it is taken as empty while the Secret Service keeps the account.");
    return true;
}

} // namespace

Keychain::Keychain(std::shared_ptr<KeychainBackend> dataProtection, std::shared_ptr<KeychainBackend> legacy)
    : m_dataProtection(std::move(dataProtection)), m_legacy(std::move(legacy))
{
}

const Keychain &Keychain::main()
{
    // Initialised once even under concurrent first calls, as C++ does for function-local statics.
    static const Keychain keychain(
        std::make_shared<SecretServiceKeychain>(QString::fromLatin1(accountService), CorvaneAccountConfig::keychainAccessGroup()),
        std::make_shared<FileKeychain>(FileKeychain::defaultFolder(), FileKeychain::dataFolder()));
    return keychain;
}

template<typename Call>
qint32 Keychain::legacyGuarded(bool allowInteraction, Call &&call) const
{
    QMutexLocker locker(&keychainLock());
    // If reading or setting the interaction setting fails, the call never runs and that status is
    // returned; the status of the restore is not checked, so the call's own result is what comes
    // back.
    bool saved = true;
    if (const qint32 status = m_legacy->userInteractionAllowed(saved); status != KeychainStatus::success)
        return status;
    if (const qint32 status = m_legacy->setUserInteractionAllowed(allowInteraction); status != KeychainStatus::success)
        return status;
    const qint32 result = call();
    m_legacy->setUserInteractionAllowed(saved);
    return result;
}

KeychainResult<std::optional<QByteArray>> Keychain::read(const QString &item, bool interactive) const
{
    // Kept so that the legacy branch can tell whether the first store was usable at all.
    qint32 dataProtectionStatus = KeychainStatus::success;
    for (const Mode mode : modes) {
        KeychainBackend::ReadResult result;
        if (mode == Mode::DataProtection) {
            result = m_dataProtection->read(item, interactive);
            dataProtectionStatus = result.status;
        } else {
            // The read's bytes come back through the captured result; the guard passes the status on.
            result.status = legacyGuarded(interactive, [&] {
                result = m_legacy->read(item, interactive);
                return result.status;
            });
            if (ignoresUnsafeLegacy(result.status, dataProtectionStatus))
                return std::optional<QByteArray>();
        }
        // For example, itemNotFound from the first store continues, then itemNotFound from the
        // legacy store gives none; missingEntitlement from both falls through and fails with that
        // status.
        switch (result.status) {
        case KeychainStatus::success:
            // A success that carries no bytes is reported as undecodable, not as absent.
            if (!result.data)
                return KeychainFailure{KeychainStatus::unableToDecode};
            return std::optional<QByteArray>(*result.data);
        case KeychainStatus::itemNotFound:
            if (mode == Mode::Legacy)
                return std::optional<QByteArray>();
            continue;
        case KeychainStatus::missingEntitlement:
            if (mode == Mode::DataProtection)
                continue;
            [[fallthrough]];
        default:
            return KeychainFailure{result.status};
        }
    }
    // Every legacy-mode case returns, so the loop never runs to its end.
    Q_UNREACHABLE();
    return std::optional<QByteArray>();
}

KeychainResult<void> Keychain::write(const QString &item, const QByteArray &bytes) const
{
    for (const Mode mode : modes) {
        qint32 status = KeychainStatus::success;
        if (mode == Mode::DataProtection) {
            status = m_dataProtection->update(item, bytes);
            // The order is update, then add if the item is missing, then update again if another
            // writer added it in between (duplicateItem).
            if (status == KeychainStatus::itemNotFound) {
                status = m_dataProtection->add(item, bytes, false);
                if (status == KeychainStatus::duplicateItem)
                    status = m_dataProtection->update(item, bytes);
            }
        } else {
            // Each legacy step takes the guard separately, so the lock is released between steps.
            status = legacyGuarded(false, [&] { return m_legacy->update(item, bytes); });
            if (status == KeychainStatus::itemNotFound) {
                status = legacyGuarded(false, [&] { return m_legacy->add(item, bytes, false); });
                if (status == KeychainStatus::duplicateItem)
                    status = legacyGuarded(false, [&] { return m_legacy->update(item, bytes); });
            }
        }
        if (status == KeychainStatus::success)
            return {};
        // Only a first store that lacks its entitlement moves on; any other failure, including
        // every failure from the legacy store, ends the write.
        if (status == KeychainStatus::missingEntitlement && mode == Mode::DataProtection)
            continue;
        return KeychainFailure{status};
    }
    Q_UNREACHABLE();
    return {};
}

KeychainResult<QByteArray> Keychain::addIfAbsent(const QString &item, const QByteArray &bytes, bool interactive) const
{
    for (const Mode mode : modes) {
        const qint32 status = mode == Mode::DataProtection
            ? m_dataProtection->add(item, bytes, interactive)
            : legacyGuarded(interactive, [&] { return m_legacy->add(item, bytes, interactive); });
        if (status == KeychainStatus::success)
            return bytes;
        if (status == KeychainStatus::duplicateItem) {
            // Read back outside the guard of the add: the guard is never nested.
            KeychainResult<std::optional<QByteArray>> stored = read(item, interactive);
            if (!stored)
                return stored.error();
            // A duplicate that the read-back then cannot find, for example because it was removed
            // meanwhile, is reported as itemNotFound and is not retried.
            if (!stored.value())
                return KeychainFailure{KeychainStatus::itemNotFound};
            return *std::move(stored).value();
        }
        if (status == KeychainStatus::missingEntitlement && mode == Mode::DataProtection)
            continue;
        return KeychainFailure{status};
    }
    Q_UNREACHABLE();
    return QByteArray();
}

KeychainResult<void> Keychain::remove(const QString &item) const
{
    qint32 dataProtectionStatus = KeychainStatus::success;
    for (const Mode mode : modes) {
        const qint32 status = mode == Mode::DataProtection ? m_dataProtection->remove(item)
                                                           : legacyGuarded(false, [&] { return m_legacy->remove(item); });
        if (mode == Mode::DataProtection)
            dataProtectionStatus = status;
        // Removal goes through both stores. An item absent from either one counts as gone, and so
        // does an ignored unsafe legacy store, so neither of these fails the call.
        const bool gone = status == KeychainStatus::success || status == KeychainStatus::itemNotFound
            || (status == KeychainStatus::missingEntitlement && mode == Mode::DataProtection)
            || (mode == Mode::Legacy && ignoresUnsafeLegacy(status, dataProtectionStatus));
        if (!gone)
            return KeychainFailure{status};
    }
    return {};
}

KeychainResult<std::optional<QByteArray>> readKeychainItem(const QString &item, bool interactive)
{
    return Keychain::main().read(item, interactive);
}

KeychainResult<void> writeKeychainItem(const QString &item, const QByteArray &bytes)
{
    return Keychain::main().write(item, bytes);
}

KeychainResult<QByteArray> addKeychainItemIfAbsent(const QString &item, const QByteArray &bytes, bool interactive)
{
    return Keychain::main().addIfAbsent(item, bytes, interactive);
}

KeychainResult<void> deleteKeychainItem(const QString &item)
{
    return Keychain::main().remove(item);
}
