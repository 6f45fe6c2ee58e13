#pragma once

#include "account/identity/keychainresult.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class KeychainBackend;

/**
 * @brief The account's item operations over its two stores, tried in a fixed order.
 *
 * Every operation first uses the data-protection store (the Secret Service) and moves on to
 * the legacy store (the owner-only file store) only where the first one is missing an item
 * or cannot be used by this process (missingEntitlement). Beside a working first store, a legacy
 * store that others could change (unsafeStorage) counts as holding nothing, with a warning in the
 * log, so that it never keeps the user from signing in. Every legacy call runs under one
 * process-wide recursive lock, with the legacy store's interaction setting saved, set for
 * the call and restored. All calls block; run them off the main thread.
 */
class Keychain
{
public:
    Keychain(std::shared_ptr<KeychainBackend> dataProtection, std::shared_ptr<KeychainBackend> legacy);

    /// The user's stores: the Secret Service (with the configured access group) and the
    /// file store in its default folder.
    [[nodiscard]] static const Keychain &main();

    /// The item's bytes, or none when neither store holds it.
    [[nodiscard]] KeychainResult<std::optional<QByteArray>> read(const QString &item, bool interactive) const;
    /// Stores the bytes, replacing what the item held; never asks the user.
    [[nodiscard]] KeychainResult<void> write(const QString &item, const QByteArray &bytes) const;
    /// Stores the bytes unless the item exists; returns what the item holds afterwards, so
    /// the first value stored wins, also against another process storing at the same time.
    [[nodiscard]] KeychainResult<QByteArray> addIfAbsent(const QString &item, const QByteArray &bytes, bool interactive) const;
    /// Removes the item from both stores; an item that is absent is no failure.
    [[nodiscard]] KeychainResult<void> remove(const QString &item) const;

private:
    template<typename Call>
    qint32 legacyGuarded(bool allowInteraction, Call &&call) const;

    std::shared_ptr<KeychainBackend> m_dataProtection;
    std::shared_ptr<KeychainBackend> m_legacy;
};

// The operations on the user's keychain (Keychain::main()).
[[nodiscard]] KeychainResult<std::optional<QByteArray>> readKeychainItem(const QString &item, bool interactive);
[[nodiscard]] KeychainResult<void> writeKeychainItem(const QString &item, const QByteArray &bytes);
[[nodiscard]] KeychainResult<QByteArray> addKeychainItemIfAbsent(const QString &item, const QByteArray &bytes, bool interactive);
[[nodiscard]] KeychainResult<void> deleteKeychainItem(const QString &item);
