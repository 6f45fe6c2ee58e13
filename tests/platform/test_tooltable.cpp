/*
 * Tests ToolTable, which maps a system tool path to a program in the given bin folder plus fixed
 * leading arguments. One data set covers each mapped tool and two unmapped paths. The other checks
 * fromSettings reading the trust file and the system root, including the defaults and refused
 * values.
 */
#include "platform/bundlesettings.h"
#include "platform/tooltable.h"

#include <QtTest>

// The system tools the install road names, and what runs in their place here.
class TestToolTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapsEverySystemTool_data()
    {
        QTest::addColumn<QString>("systemPath");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("leading");
        // The signature tools get the trust file as --trust. ditto, the audio restart and the
        // exchange get no leading arguments.
        const QStringList trust{QStringLiteral("--trust"), QStringLiteral("/etc/corvane/codesigning.trust")};
        QTest::newRow("codesign") << "/usr/bin/codesign" << "corvane-codesign" << trust;
        QTest::newRow("spctl") << "/usr/sbin/spctl" << "corvane-spctl" << trust;
        QTest::newRow("pkgutil") << "/usr/sbin/pkgutil" << "corvane-pkgutil" << trust;
        QTest::newRow("hdiutil") << "/usr/bin/hdiutil" << "corvane-hdiutil" << trust;
        // Only the installer also gets --system-root, so what it installs lands under that root.
        QTest::newRow("installer") << "/usr/sbin/installer" << "corvane-installer"
                                   << trust + QStringList{QStringLiteral("--system-root"), QStringLiteral("/srv/sandbox")};
        QTest::newRow("ditto") << "/usr/bin/ditto" << "corvane-ditto" << QStringList();
        QTest::newRow("audio restart") << "/usr/bin/killall" << "corvane-restart-audio" << QStringList();
        // These two rows use ToolTable's own constants as the system path.
        QTest::newRow("exchange") << ToolTable::exchangeTool << "corvane-exchange" << QStringList();
        QTest::newRow("stage recovery") << ToolTable::recoverStagesTool << "corvane-recover-stages" << trust;
        QTest::newRow("unknown tool") << "/usr/bin/rm" << "" << QStringList();
        // Matching is on the whole path, so a codesign in another folder is not mapped.
        QTest::newRow("same name elsewhere") << "/usr/local/bin/codesign" << "" << QStringList();
    }
    void mapsEverySystemTool()
    {
        QFETCH(QString, systemPath);
        QFETCH(QString, program);
        QFETCH(QStringList, leading);
        // The bin folder ends with a slash, and the expected program is that text plus the name. A
        // doubled slash would therefore fail the comparison.
        const ToolTable table(QStringLiteral("/opt/corvane/bin/"), QStringLiteral("/etc/corvane/codesigning.trust"), QStringLiteral("/srv/sandbox"));
        const std::optional<ToolInvocation> invocation = table.lookup(systemPath);
        if (program.isEmpty()) {
            QVERIFY(!invocation);
            return;
        }
        QVERIFY(invocation);
        QCOMPARE(invocation->program, QStringLiteral("/opt/corvane/bin/") + program);
        QCOMPARE(invocation->leadingArguments, leading);
        // Each mapped program must also appear in programs().
        QVERIFY(table.programs().contains(invocation->program));
    }

    void readsTheSettings_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("trustFile"); // empty: refused
        QTest::addColumn<QString>("root");
        // With no settings, the trust file and the root take these default values.
        QTest::newRow("defaults") << QVariantMap{} << "/opt/corvane/share/corvane-hub/codesigning.trust" << "/";
        QTest::newRow("named trust file and root")
            << QVariantMap{{QStringLiteral("CorvaneCodeSigningTrustFile"), QStringLiteral("/etc/demo.trust")},
                           {QStringLiteral("CorvaneSystemRoot"), QStringLiteral("/srv/demo")}}
            << "/etc/demo.trust" << "/srv/demo";
        // A relative path in either setting refuses the whole table.
        QTest::newRow("relative trust file") << QVariantMap{{QStringLiteral("CorvaneCodeSigningTrustFile"), QStringLiteral("demo.trust")}}
                                             << "" << "";
        QTest::newRow("relative root") << QVariantMap{{QStringLiteral("CorvaneSystemRoot"), QStringLiteral("srv")}} << "" << "";
    }
    void readsTheSettings()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QString, trustFile);
        QFETCH(QString, root);
        const SettingResult<ToolTable> table = ToolTable::fromSettings(BundleSettings(values), QStringLiteral("/opt/corvane/bin"));
        if (trustFile.isEmpty()) {
            QVERIFY(!table);
            QVERIFY(!table.error.isEmpty());
            return;
        }
        QVERIFY2(table, qPrintable(table.error));
        QCOMPARE(table.value->trustFile(), trustFile);
        // The installer's leading arguments show the trust file and the root that the table was
        // built with.
        QCOMPARE(table.value->lookup(QStringLiteral("/usr/sbin/installer"))->leadingArguments,
                 (QStringList{QStringLiteral("--trust"), trustFile, QStringLiteral("--system-root"), root}));
    }
};

QTEST_GUILESS_MAIN(TestToolTable)
#include "test_tooltable.moc"
