#pragma once

// The hub application on fixtures: hub folders and settings, an account on in-memory keychains,
// and crash reporting that goes nowhere.
#include "hub/app/hubapp.h"
#include "tests/account/store/storefixture.h"
#include "tests/hub/model/hubfixture.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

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

/// The hub's window on fixtures, shown; with a tray where `trayAvailable` says there is one.
struct ShownHub {
    explicit ShownHub(bool trayAvailable = false) : app(sandbox.environment(trayAvailable)) {}

    HubAppSandbox sandbox;
    HubApp app;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    bool show()
    {
        if (!app.showMainWindow(engine))
            return false;
        window = app.window();
        return QTest::qWaitForWindowExposed(window);
    }
};
