/*
 * Checks that UserDefaults, a key–value store kept in an INI file at a given path, holds booleans
 * and strings across instances. It also checks how missing values and values of the wrong type
 * read back: missing values come back as nullopt, and boolValue reads them as false.
 */
#include "platform/userdefaults.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUserDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesSurviveANewInstance()
    {
        QTemporaryDir dir;
        // The subfolder in the path does not exist yet, so saving must create it for the second
        // instance to read anything.
        const QString path = dir.filePath(QStringLiteral("corvane/defaults.ini"));
        {
            UserDefaults defaults(path);
            defaults.setBool(QStringLiteral("automaticUpdates"), false);
            defaults.setBool(QStringLiteral("corvane.account.signedOut"), true);
            defaults.setString(QStringLiteral("preselectHandled"), QStringLiteral("lumo"));
            // A slash must not turn into a group: the key stays one key.
            defaults.setString(QStringLiteral("a/b"), QStringLiteral("slash"));
            // Written to disk before the instance is destroyed, so that `again` reads from the
            // file.
            defaults.sync();
        }
        UserDefaults again(path);
        QCOMPARE(again.optionalBool(QStringLiteral("automaticUpdates")), std::optional<bool>(false));
        QCOMPARE(again.optionalBool(QStringLiteral("corvane.account.signedOut")), std::optional<bool>(true));
        QCOMPARE(again.string(QStringLiteral("preselectHandled")), std::optional<QString>("lumo"));
        QCOMPARE(again.string(QStringLiteral("a/b")), std::optional<QString>("slash"));
        // A slash-made group would have put a key or group named "a" in the file.
        QVERIFY(!again.contains(QStringLiteral("a")));
    }

    void missingAndOddValues()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
        QCOMPARE(defaults.optionalBool(QStringLiteral("automaticUpdates")), std::nullopt);
        // A missing boolean reads as false through boolValue.
        QVERIFY(!defaults.boolValue(QStringLiteral("automaticUpdates")));
        QCOMPARE(defaults.string(QStringLiteral("preselectHandled")), std::nullopt);
        defaults.setString(QStringLiteral("automaticUpdates"), QStringLiteral("maybe"));
        // A string that is not a boolean gives no boolean at all, rather than false.
        QCOMPARE(defaults.optionalBool(QStringLiteral("automaticUpdates")), std::nullopt);
        defaults.remove(QStringLiteral("automaticUpdates"));
        QVERIFY(!defaults.contains(QStringLiteral("automaticUpdates")));
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "test_userdefaults.moc"
