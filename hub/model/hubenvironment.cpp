/*
 * Builds the running hub's environment from the main bundle's settings, the current user's folders
 * and this system. The clock, update interval and request limits keep the struct's defaults. The
 * process exits at once when the system paths cannot be read from the settings.
 */
#include "hub/model/hubenvironment.h"

#include "account/client/corvaneaccountconfig.h"
#include "platform/bundlesettings.h"
#include "platform/linux/autostartloginitem.h"
#include "platform/linux/linuxworkspace.h"
#include "platform/userfolders.h"

#include <cstdio>
#include <cstdlib>

HubEnvironment HubEnvironment::current()
{
    const SettingResult<SystemPaths> paths = SystemPaths::fromSettings(BundleSettings::main());
    if (!paths) {
        // Installing into the wrong root is worse than not starting.
        std::fprintf(stderr, "corvane: %s\n", qPrintable(paths.error));
        std::exit(1);
    }
    HubEnvironment environment;
    environment.apiBaseURL = CorvaneAccountConfig::apiBaseURL();
    environment.paths = *paths.value;
    environment.defaults = std::make_shared<UserDefaults>();
    environment.trust = NetworkTrust::main();
    // The workspace looks for applications in folders derived from the system paths and the user's
    // home folder.
    environment.workspace = std::make_shared<LinuxWorkspace>(
        LinuxWorkspace::applicationFolders(environment.paths, UserFolders::home()));
    environment.loginItem = std::make_shared<AutostartLoginItem>(AutostartLoginItem::forCurrentUser());
    environment.cachesFolder = UserFolders::caches();
    environment.system = SystemInfo::current();
    return environment;
}
