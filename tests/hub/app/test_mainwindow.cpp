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
        // The hub opens on the apps screen, and the window carries the selected screen's title.
        QCOMPARE(window->title(), QStringLiteral("Apps"));
        QVERIFY(window->findChild<QQuickItem *>(QStringLiteral("hubRootView")));
        QCOMPARE(window->size(), QSize(980, 680));
        QCOMPARE(window->minimumSize(), QSize(820, 560));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
