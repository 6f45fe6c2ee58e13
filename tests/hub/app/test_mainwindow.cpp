#include "account/store/accountstore.h"
#include "hub/app/hubapp.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

/// Keeps the name of every QML file the engine loads, and the folder of every module it imports.
class LoadedFiles : public QQmlAbstractUrlInterceptor
{
public:
    QStringList names;
    QStringList modules;

    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type == QmlFile)
            names.append(url.fileName());
        else if (type == QmldirFile)
            modules.append(url.adjusted(QUrl::RemoveFilename).path());
        return url;
    }

    [[nodiscard]] QStringList controlsModules() const
    {
        return modules.filter(QRegularExpression(QStringLiteral("QtQuick/(Controls|Templates)")));
    }
};

}

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsOfTheTestBundleAreUsable() { QCOMPARE(HubApp::checkSettings(), QString()); }

    void opensAtItsSizesTitledByTheSelectedScreen()
    {
        HubApp hub;
        QQmlApplicationEngine engine;
        QVERIFY(hub.showMainWindow(engine));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(980, 680));
        QCOMPARE(window->minimumSize(), QSize(820, 560));
        // The hub's icon, from the theme folder the build wrote, handed over after the first frame.
        QTRY_VERIFY(window->icon().availableSizes().contains(QSize(48, 48)));
        // Before sign-in the gate stands in front of the hub, under the hub's name.
        QTRY_VERIFY_WITH_TIMEOUT(!hub.account()->starting(), 20000);
        QCOMPARE(window->title(), QStringLiteral("Corvane"));
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("hubRootView")));

        // Signed in, the hub opens on the apps screen, and the window carries its title.
        hub.account()->setPhase(AccountStore::Phase::signedIn());
        // The screens build asynchronously: the title follows once the root view is complete.
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("hubRootView")));
        QTRY_COMPARE(window->title(), QStringLiteral("Apps"));
        hub.account()->setPhase(AccountStore::Phase::signedOut());
        QTRY_COMPARE(window->title(), QStringLiteral("Corvane"));
    }

    // A signed-out start loads only what the sign-in card needs; each screen's file loads when
    // the screen is first shown.
    void screensLoadWhenFirstShown()
    {
        HubApp hub;
        QQmlApplicationEngine engine;
        LoadedFiles loaded;
        engine.addUrlInterceptor(&loaded);
        QVERIFY(hub.showMainWindow(engine));
        QQuickWindow *window = hub.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(window->contentItem(), QStringLiteral("emailField")), 20000);
        QVERIFY2(loaded.names.contains(QStringLiteral("Main.qml")), qPrintable(loaded.names.join(u' ')));
        const QStringList signedIn{QStringLiteral("HubRootView.qml"), QStringLiteral("AppsScreen.qml"),
                                   QStringLiteral("ProductCard.qml"), QStringLiteral("EngineScreen.qml"),
                                   QStringLiteral("ActivityScreen.qml"), QStringLiteral("SettingsScreen.qml")};
        for (const QString &name : signedIn)
            QVERIFY2(!loaded.names.contains(name), qPrintable(name + QStringLiteral(" loaded before sign-in")));
        // The sign-in card and the window's menus are plain Qt Quick: the controls' modules,
        // their style and its plugins load only with the signed-in screens.
        QVERIFY2(loaded.controlsModules().isEmpty(), qPrintable(loaded.controlsModules().join(u' ')));

        hub.account()->setPhase(AccountStore::Phase::signedIn());
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("appsScreen")));
        for (const QString &name : signedIn.mid(0, 3))
            QVERIFY2(loaded.names.contains(name), qPrintable(name + QStringLiteral(" not loaded")));
        QVERIFY2(!loaded.controlsModules().isEmpty(), qPrintable(loaded.modules.join(u' ')));
        for (const QString &name : signedIn.mid(3))
            QVERIFY2(!loaded.names.contains(name), qPrintable(name + QStringLiteral(" loaded before it was shown")));
        hub.account()->setPhase(AccountStore::Phase::signedOut());
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("hubRootView")));
    }

private:
    // Loaders parent their items visually only: search the item tree, not the object tree.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
