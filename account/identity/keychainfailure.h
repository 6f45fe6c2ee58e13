#pragma once

#include <QString>

/**
 * @brief A keychain call that failed, with the status that caused it.
 */
struct KeychainFailure {
    qint32 status = 0;

    /// What the user sees: the same text for every status, with the status for support.
    [[nodiscard]] QString errorDescription() const;

    friend bool operator==(const KeychainFailure &, const KeychainFailure &) = default;
};
