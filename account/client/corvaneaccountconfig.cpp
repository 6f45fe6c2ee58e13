#include "account/client/corvaneaccountconfig.h"

#include "platform/bundlekeys.h"
#include "platform/bundlesettings.h"

CorvaneAccountConfig::Values CorvaneAccountConfig::fromSettings(const BundleSettings &settings)
{
    Values values;
    // Taken unchanged: a value that does not parse stays as given, so requests fail
    // visibly instead of quietly going to the built-in server.
    const std::optional<QString> url = settings.nonEmptyString(BundleKeys::apiURL);
    values.apiBaseURL = url ? QUrl(*url) : QUrl(QString::fromLatin1(defaultAPIBaseURL));
    values.keychainAccessGroup = settings.nonEmptyString(BundleKeys::keychainAccessGroup);
    return values;
}

const CorvaneAccountConfig::Values &CorvaneAccountConfig::mainValues()
{
    static const Values values = fromSettings(BundleSettings::main());
    return values;
}

QUrl CorvaneAccountConfig::apiBaseURL()
{
    return mainValues().apiBaseURL;
}

std::optional<QString> CorvaneAccountConfig::keychainAccessGroup()
{
    return mainValues().keychainAccessGroup;
}
