/*
 * Data-driven QtTest cases for ManifestEntry's validity and compatibility checks and for the free
 * isOlder comparison. A helper builds a baseline entry. Each isValid row overwrites its digest,
 * size and package URL. Each incompatibilityReason row optionally sets the minimum system text and
 * architecture list, then calls with an explicit major, minor, patch and Apple-silicon flag. The
 * last case uses the SystemInfo overload instead, which takes the version string and arm64 flag
 * from a SystemInfo value; sentinel row values stand for absent fields and are turned into
 * std::nullopt or an untouched field.
 */
#include "hub/model/manifestentry.h"

#include "platform/systeminfo.h"

#include <QtTest>

using Versions = QList<qint64>;

namespace {

// Baseline for the cases below: its version stays as set here, while the table rows replace
// whichever other fields they test.
ManifestEntry validEntry()
{
    ManifestEntry entry;
    entry.version = QStringLiteral("1.0");
    entry.pkg = QStringLiteral("https://downloads.example.com/app.dmg");
    entry.sha256 = QString(64, QLatin1Char('0'));
    entry.size = 1;
    return entry;
}

}

class TestManifestEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isValid_data()
    {
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<qint64>("size"); // -1: absent
        QTest::addColumn<QString>("pkg");
        QTest::addColumn<bool>("valid");

        // Sixteen distinct hex digits repeated four times give exactly 64 characters, so the 63-
        // and 65-character rows miss the expected length by one either way.
        const QString hex64 = QStringLiteral("0123456789abcdef").repeated(4);
        const QString https = QStringLiteral("https://downloads.example.com/app.dmg");
        QTest::newRow("valid") << hex64 << qint64(1) << https << true;
        QTest::newRow("upper-case digest") << hex64.toUpper() << qint64(1) << https << true;
        QTest::newRow("63 digits") << hex64.left(63) << qint64(1) << https << false;
        QTest::newRow("65 digits") << hex64 + "0" << qint64(1) << https << false;
        QTest::newRow("letter g") << hex64.left(63) + "g" << qint64(1) << https << false;
        QTest::newRow("empty digest") << "" << qint64(1) << https << false;
        QTest::newRow("size 0") << hex64 << qint64(0) << https << false;
        QTest::newRow("negative size") << hex64 << qint64(-5) << https << false;
        QTest::newRow("no size") << hex64 << qint64(-1) << https << false;
        // These rows expect only a well-formed URL whose scheme is written exactly as lowercase
        // https to pass. Plain http, capitals, file URLs, a space in the host and an empty string
        // must all fail.
        QTest::newRow("http") << hex64 << qint64(1) << "http://downloads.example.com/app.dmg" << false;
        QTest::newRow("HTTPS in capitals") << hex64 << qint64(1) << "HTTPS://downloads.example.com/app.dmg" << false;
        QTest::newRow("file") << hex64 << qint64(1) << "file:///tmp/app.dmg" << false;
        QTest::newRow("no URL") << hex64 << qint64(1) << "not a url" << false;
        QTest::newRow("https but no URL") << hex64 << qint64(1) << "https://downloads example.com/app.dmg" << false;
        QTest::newRow("empty pkg") << hex64 << qint64(1) << "" << false;
    }
    void isValid()
    {
        QFETCH(QString, sha256);
        QFETCH(qint64, size);
        QFETCH(QString, pkg);
        ManifestEntry entry = validEntry();
        entry.sha256 = sha256;
        // Every negative column value, both -1 and -5, reaches isValid as an absent size, while 0
        // stays a present zero.
        entry.size = size < 0 ? std::nullopt : std::optional<qint64>(size);
        entry.pkg = pkg;
        QTEST(entry.isValid(), "valid");
    }

    void isOlder_data()
    {
        QTest::addColumn<Versions>("current");
        QTest::addColumn<Versions>("required");
        QTest::addColumn<bool>("older");
        // Lists compare element by element from the front and the first unequal pair decides, so
        // 25.9.9 is older than 26.0.0 despite its larger later parts.
        QTest::newRow("equal") << Versions{26, 0, 0} << Versions{26, 0, 0} << false;
        QTest::newRow("patch below") << Versions{26, 0, 5} << Versions{26, 1, 0} << true;
        QTest::newRow("major above") << Versions{27, 0, 0} << Versions{26, 9, 9} << false;
        QTest::newRow("first difference decides") << Versions{25, 9, 9} << Versions{26, 0, 0} << true;
        // When one list is a prefix of the other, the shorter counts as older: 26 is older than
        // 26.0, but 26.0 is not older than 26.
        QTest::newRow("shorter but equal so far") << Versions{26} << Versions{26, 0} << true;
        QTest::newRow("longer") << Versions{26, 0} << Versions{26} << false;
        QTest::newRow("negative numbers") << Versions{-1, 0, 0} << Versions{0, 0, 0} << true;
    }
    void isOlder()
    {
        QFETCH(Versions, current);
        QFETCH(Versions, required);
        QTEST(::isOlder(current, required), "older");
    }

    void incompatibilityReason_data()
    {
        QTest::addColumn<QString>("minMacOS");  // "-": absent
        QTest::addColumn<QStringList>("archs"); // {"-"}: absent
        QTest::addColumn<Versions>("system");
        QTest::addColumn<bool>("appleSilicon");
        QTest::addColumn<QString>("reason");

        const QStringList absent{"-"};
        const QString silicon = QStringLiteral("This release requires a Mac with Apple silicon.");
        QTest::newRow("same major") << "26" << absent << Versions{26, 0, 0} << false << "";
        QTest::newRow("minor above system") << "26.1" << absent << Versions{26, 0, 5} << false
                                            << "This release requires macOS 26.1 or later.";
        QTest::newRow("fourth number ignored") << "15.0.1.7" << absent << Versions{15, 0, 1} << false << "";
        QTest::newRow("fourth number ignored, older") << "15.0.1.7" << absent << Versions{15, 0, 0} << false
                                                      << "This release requires macOS 15.0.1.7 or later.";
        // Text with no digits yields no requirement, so any system passes.
        QTest::newRow("no digits") << "latest" << absent << Versions{1, 0, 0} << false << "";
        // Empty pieces are skipped rather than read as zero: 26..1 compares as 26.1, so 26.0.9
        // fails and 26.1.0 passes.
        QTest::newRow("empty piece dropped") << "26..1" << absent << Versions{26, 0, 9} << false
                                             << "This release requires macOS 26..1 or later.";
        QTest::newRow("empty piece, met") << "26..1" << absent << Versions{26, 1, 0} << false << "";
        QTest::newRow("blank piece dropped") << "26. 1" << absent << Versions{26, 0, 0} << false << "";
        QTest::newRow("signed piece") << "+27" << absent << Versions{26, 0, 0} << false
                                      << "This release requires macOS +27 or later.";
        QTest::newRow("Linux system version") << "13" << absent << Versions{12, 0, 0} << true
                                              << "This release requires macOS 13 or later.";
        // The architecture check applies only when the flag says the Mac is not Apple silicon. A
        // list without the exact, case-sensitive string x86_64 is then refused, while an empty or
        // absent list passes.
        QTest::newRow("Intel, arm64 only") << "-" << QStringList{"arm64"} << Versions{26, 0, 0} << false << silicon;
        QTest::newRow("Intel, both") << "-" << QStringList{"arm64", "x86_64"} << Versions{26, 0, 0} << false << "";
        QTest::newRow("Intel, x86_64 only") << "-" << QStringList{"x86_64"} << Versions{26, 0, 0} << false << "";
        QTest::newRow("Intel, empty archs") << "-" << QStringList() << Versions{26, 0, 0} << false << "";
        QTest::newRow("Intel, no archs") << "-" << absent << Versions{26, 0, 0} << false << "";
        QTest::newRow("Intel, x86_64 spelled otherwise") << "-" << QStringList{"X86_64", "amd64"}
                                                         << Versions{26, 0, 0} << false << silicon;
        QTest::newRow("Apple silicon, x86_64 only") << "-" << QStringList{"x86_64"} << Versions{26, 0, 0} << true << "";
        // When both checks fail, only the system version message is returned.
        QTest::newRow("both fail: system text only") << "27" << QStringList{"arm64"} << Versions{26, 0, 0} << false
                                                     << "This release requires macOS 27 or later.";
    }
    void incompatibilityReason()
    {
        QFETCH(QString, minMacOS);
        QFETCH(QStringList, archs);
        QFETCH(Versions, system);
        QFETCH(bool, appleSilicon);
        QFETCH(QString, reason);
        ManifestEntry entry = validEntry();
        if (minMacOS != QLatin1String("-"))
            entry.minMacOS = minMacOS;
        if (archs != QStringList{"-"})
            entry.archs = archs;
        // The system list is always three long. value_or turns a compatible result into an empty
        // string, which matches the rows' empty reason.
        QCOMPARE(entry.incompatibilityReason(system[0], system[1], system[2], appleSilicon).value_or(QString()),
                 reason);
    }

    // Here the version comes from the osVersion string: 12.0.9 misses 12.1, 12.1.0 meets it, and
    // an arm64 system then passes an arm64-only list.
    void readsTheRunningSystemsVersion()
    {
        ManifestEntry entry = validEntry();
        entry.minMacOS = QStringLiteral("12.1");
        SystemInfo system;
        system.osVersion = QStringLiteral("12.0.9");
        QCOMPARE(entry.incompatibilityReason(system), std::optional<QString>("This release requires macOS 12.1 or later."));
        system.osVersion = QStringLiteral("12.1.0");
        QCOMPARE(entry.incompatibilityReason(system), std::nullopt);
        entry.archs = QStringList{"arm64"};
        system.arm64 = true;
        QCOMPARE(entry.incompatibilityReason(system), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestManifestEntry)
#include "test_manifestentry.moc"
