#include "account/identity/keychainfailure.h"

QString KeychainFailure::errorDescription() const
{
    return QStringLiteral("Corvane could not access its saved account in the keyring (%1). Unlock your login keyring, "
                          "then continue to allow access. Your saved credentials have been preserved.")
        .arg(status);
}
