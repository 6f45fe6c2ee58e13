#pragma once

#include <QString>

/**
 * @brief A keychain call that failed, with the status that caused it.
 */
struct KeychainFailure {
    qint32 status = 0;

    /// What the user sees, with the status for support: the keyring's words, or for a file store that
    /// others can change, the words that name the folder's fix.
    [[nodiscard]] QString errorDescription() const;

    friend bool operator==(const KeychainFailure &, const KeychainFailure &) = default;
};
