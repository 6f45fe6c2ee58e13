#include "account/store/accountstore.h"
#include "hub/app/hubapp.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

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
        // Before sign-in the gate stands in front of the hub, under the hub's name.
        QTRY_VERIFY_WITH_TIMEOUT(!hub.account()->starting(), 20000);
        QCOMPARE(window->title(), QStringLiteral("Corvane"));
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("hubRootView")));

        // Signed in, the hub opens on the apps screen, and the window carries its title.
        hub.account()->setPhase(AccountStore::Phase::signedIn());
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("hubRootView")));
        QCOMPARE(window->title(), QStringLiteral("Apps"));
        hub.account()->setPhase(AccountStore::Phase::signedOut());
        QTRY_COMPARE(window->title(), QStringLiteral("Corvane"));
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
