#pragma once

// The hub application on fixtures: hub folders and settings, an account on in-memory keychains,
// and crash reporting that goes nowhere.
#include "hub/app/hubapp.h"
#include "tests/account/store/storefixture.h"
#include "tests/hub/model/hubfixture.h"

#include <QTemporaryDir>

struct HubAppSandbox {
    HubFixture hub;
    StoreFixture account;
    QTemporaryDir reporting;

    HubApp::Environment environment(bool trayAvailable = false, const QUrl &catalogueBase = QUrl(QStringLiteral("https://127.0.0.1:9")),
                                    const NetworkTrust &trust = {})
    {
        HubApp::Environment environment;
        environment.hub = hub.environment(catalogueBase, trust);
        environment.account = account.environment();
        environment.reporting.serviceResource = reporting.filePath(QStringLiteral("none.plist"));
        environment.reporting.crashFolder = reporting.filePath(QStringLiteral("crashes"));
        environment.trayAvailable = trayAvailable;
        return environment;
    }
};
