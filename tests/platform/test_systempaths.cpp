/*
 * Tests how SystemPaths::fromSettings builds the applications folder, the driver folder and the
 * preselect file from the CorvaneSystemRoot setting. Each row gives the setting's value, or an
 * invalid QVariant to leave the key out, plus the three expected paths. An empty applications path
 * marks a value that must be refused.
 */
#include "platform/bundlesettings.h"
#include "platform/systempaths.h"

#include <QtTest>

class TestSystemPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fromSettings_data()
    {
        QTest::addColumn<QVariant>("root"); // invalid: key absent
        QTest::addColumn<QString>("applications"); // empty: refused
        QTest::addColumn<QString>("drivers");
        QTest::addColumn<QString>("preselect");

        // An absent key and a root of / give the same plain system paths, with no doubled slash.
        QTest::newRow("absent") << QVariant() << "/Applications" << "/Library/Audio/Plug-Ins/HAL"
                                << "/Library/Preferences/com.corvane.hub.preselect";
        QTest::newRow("slash") << QVariant(QStringLiteral("/")) << "/Applications" << "/Library/Audio/Plug-Ins/HAL"
                               << "/Library/Preferences/com.corvane.hub.preselect";
        QTest::newRow("sandbox") << QVariant(QStringLiteral("/tmp/sandbox")) << "/tmp/sandbox/Applications"
                                 << "/tmp/sandbox/Library/Audio/Plug-Ins/HAL"
                                 << "/tmp/sandbox/Library/Preferences/com.corvane.hub.preselect";
        // A trailing slash and dot segments are normalised before the fixed parts are appended, so
        // /tmp/a/../b becomes /tmp/b.
        QTest::newRow("trailing slash") << QVariant(QStringLiteral("/tmp/sandbox/")) << "/tmp/sandbox/Applications"
                                        << "/tmp/sandbox/Library/Audio/Plug-Ins/HAL"
                                        << "/tmp/sandbox/Library/Preferences/com.corvane.hub.preselect";
        QTest::newRow("dot segments") << QVariant(QStringLiteral("/tmp/a/../b")) << "/tmp/b/Applications"
                                      << "/tmp/b/Library/Audio/Plug-Ins/HAL"
                                      << "/tmp/b/Library/Preferences/com.corvane.hub.preselect";
        // Relative, empty and non-string values are all refused.
        QTest::newRow("relative") << QVariant(QStringLiteral("sandbox")) << "" << "" << "";
        QTest::newRow("empty") << QVariant(QString()) << "" << "" << "";
        QTest::newRow("not a string") << QVariant(qint64(1)) << "" << "" << "";
    }
    void fromSettings()
    {
        QFETCH(QVariant, root);
        QFETCH(QString, applications);
        QVariantMap values;
        // An invalid QVariant leaves the key out entirely, which is not the same as an empty
        // string.
        if (root.isValid())
            values.insert(QStringLiteral("CorvaneSystemRoot"), root);
        const SettingResult<SystemPaths> paths = SystemPaths::fromSettings(BundleSettings(values));
        if (applications.isEmpty()) {
            QVERIFY(!paths);
            // A refusal's error text must name the setting key.
            QVERIFY(paths.error.contains(QStringLiteral("CorvaneSystemRoot")));
            return;
        }
        QVERIFY(paths);
        QCOMPARE(paths.value->applicationsFolder(), applications);
        QTEST(paths.value->driverFolder(), "drivers");
        QTEST(paths.value->preselectFile(), "preselect");
    }
};

QTEST_GUILESS_MAIN(TestSystemPaths)
#include "test_systempaths.moc"
