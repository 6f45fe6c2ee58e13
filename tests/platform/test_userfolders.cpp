/*
 * Checks how UserFolders resolves the config and cache folders from a given environment. An
 * absolute XDG_CONFIG_HOME or XDG_CACHE_HOME is used as it is. A relative or missing one falls
 * back to .config or .cache under HOME. Results come back without trailing slashes. When HOME is
 * absent, home() still yields an absolute folder.
 */
#include "platform/userfolders.h"

#include <QtTest>

class TestUserFolders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folders_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("xdgConfig");
        QTest::addColumn<QString>("xdgCache");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("caches");
        QTest::newRow("defaults") << "/home/ana" << "" << "" << "/home/ana/.config" << "/home/ana/.cache";
        QTest::newRow("XDG set") << "/home/ana" << "/cfg" << "/var/cache/ana" << "/cfg" << "/var/cache/ana";
        QTest::newRow("relative XDG ignored") << "/home/ana" << "cfg" << "cache" << "/home/ana/.config"
                                              << "/home/ana/.cache";
        // HOME "/home/ana/" still gives "/home/ana/.cache", with no doubled slash, and "/cfg/"
        // gives "/cfg".
        QTest::newRow("trailing slashes") << "/home/ana/" << "/cfg/" << "" << "/cfg" << "/home/ana/.cache";
    }
    void folders()
    {
        QFETCH(QString, home);
        QFETCH(QString, xdgConfig);
        QFETCH(QString, xdgCache);
        // A fresh QProcessEnvironment is empty, so the test process's own variables never take
        // part.
        QProcessEnvironment environment;
        environment.insert("HOME", home);
        if (!xdgConfig.isEmpty())
            environment.insert("XDG_CONFIG_HOME", xdgConfig);
        if (!xdgCache.isEmpty())
            environment.insert("XDG_CACHE_HOME", xdgCache);
        QTEST(UserFolders::config(environment), "config");
        QTEST(UserFolders::caches(environment), "caches");
    }

    void withoutHomeTheAccountsFolderIsUsed()
    {
        QProcessEnvironment empty;
        const QString home = UserFolders::home(empty);
        QVERIFY(QDir::isAbsolutePath(home));
        // caches follows from whatever home() chose, joined and cleaned.
        QCOMPARE(UserFolders::caches(empty), QDir::cleanPath(home + "/.cache"));
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "test_userfolders.moc"
