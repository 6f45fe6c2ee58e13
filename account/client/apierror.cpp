/*
 * Chooses the text a user sees for an APIError.
 */
#include "account/client/apierror.h"

QString APIError::errorDescription() const
{
    if (message)
        return *message;
    // Only "validation" has fixed text; any other code with no message is shown as the code
    // itself.
    if (code == QLatin1String("validation"))
        return QStringLiteral("The server did not accept this request. Update the app and try again. If this continues, "
                              "contact Corvane support.");
    return code;
}
