#include "account/identity/keychainfailure.h"

QString KeychainFailure::errorDescription() const
{
    return QStringLiteral("Corvane could not access its saved account in Keychain (%1). Unlock your login keychain, "
                          "then continue to allow access. Your saved credentials have been preserved.")
        .arg(status);
}
