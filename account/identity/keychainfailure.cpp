#include "account/identity/keychainfailure.h"

#include "platform/keychainstatus.h"

QString KeychainFailure::errorDescription() const
{
    // Only the file store refuses this way, and only where it is the one store there is: no
    // keyring is involved, and unlocking one would change nothing.
    if (status == KeychainStatus::unsafeStorage)
        return QStringLiteral("Corvane could not access its saved account in its saved-account folder (%1): other users "
                              "can change or read that folder. Make the folder private to you, then continue to allow "
                              "access. Your saved credentials have been preserved.")
            .arg(status);
    return QStringLiteral("Corvane could not access its saved account in the keyring (%1). Unlock your login keyring, "
                          "then continue to allow access. Your saved credentials have been preserved.")
        .arg(status);
}
