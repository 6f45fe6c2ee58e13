#pragma once

#include "account/identity/keychain.h"
#include "platform/jsondecoder.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <variant>

/**
 * @brief The signed-in account kept across launches: its session token and e-mail address.
 *
 * Stored as one JSON object {"session", "email"} in the item "credentials.v1". Accounts of
 * older versions are still read from the separate items "session" and "email".
 */
struct CachedAccount {
    QString session;
    QString email;

    [[nodiscard]] QByteArray toJson() const;
    /// Both keys required, both strings; other keys are ignored. Throws DecodingError.
    [[nodiscard]] static CachedAccount fromJson(const QJsonValue &value);

    friend bool operator==(const CachedAccount &, const CachedAccount &) = default;
};

/// Why the cached account could not be loaded: the keychain failed, or the stored JSON is bad.
struct CachedAccountError {
    std::variant<KeychainFailure, DecodingError> cause;

    /// What the user sees.
    [[nodiscard]] QString errorDescription() const;
    /// The keychain failure, or null for a decoding error.
    [[nodiscard]] const KeychainFailure *keychainFailure() const { return std::get_if<KeychainFailure>(&cause); }
};

namespace CachedAccountItems {
inline constexpr auto credentials = "credentials.v1";
inline constexpr auto legacySession = "session";
inline constexpr auto legacyEmail = "email";
}

/// The stored account, or none when none is stored. Blocks: call it off the main thread.
[[nodiscard]] KeychainResult<std::optional<CachedAccount>, CachedAccountError> loadCachedAccount(const Keychain &keychain,
                                                                                                bool interactive);
[[nodiscard]] KeychainResult<std::optional<CachedAccount>, CachedAccountError> loadCachedAccount(bool interactive);

/// Stores the account in "credentials.v1", on a worker thread.
[[nodiscard]] QCoro::Task<KeychainResult<void>> saveCachedAccount(CachedAccount account, Keychain keychain);
[[nodiscard]] QCoro::Task<KeychainResult<void>> saveCachedAccount(const CachedAccount &account);
/// Removes "credentials.v1" and then the older "session" item, on a worker thread. The older
/// "email" item and the device's items stay.
[[nodiscard]] QCoro::Task<KeychainResult<void>> clearCachedAccount(Keychain keychain);
[[nodiscard]] QCoro::Task<KeychainResult<void>> clearCachedAccount();
