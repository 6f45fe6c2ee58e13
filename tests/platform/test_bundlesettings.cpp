/*
 * Tests for BundleSettings, which loads a property list file into a map of named values, together
 * with PlistFile, which writes such files in XML or binary form. All fixtures go into one
 * QTemporaryDir owned by the test object, and each test picks its own file names so that none
 * overwrite another. load returns a SettingResult that is true with a value on success, or false
 * with an error text naming the path; its second argument says whether a missing file counts as an
 * error. The typed readers string, nonEmptyString and value are checked against a hand-written XML
 * file.
 */
#include "platform/bundlekeys.h"
#include "platform/bundlesettings.h"
#include "platform/linux/plistfile.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestBundleSettings : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object, so every fixture stays on disk until the run ends.
    QTemporaryDir m_dir;

    // Stops the whole run if the fixture cannot be written, since every check after it would then
    // be meaningless.
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        file.write(bytes);
        return path;
    }

    // One value of each type a property list holds. The count is 2^53 + 1, which a double cannot
    // hold exactly, so it round-trips only if integers stay qint64. The data value has a zero byte
    // and a 0xff byte, and the nested string is not ASCII.
    static QVariantMap sample()
    {
        return {
            {QStringLiteral("CorvaneAPIURL"), QStringLiteral("https://127.0.0.1:8443")},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("42")},
            {QStringLiteral("Count"), qint64(9007199254740993LL)},
            {QStringLiteral("Negative"), qint64(-5)},
            {QStringLiteral("Flag"), true},
            {QStringLiteral("Ratio"), 0.1},
            {QStringLiteral("Blob"), QByteArray("\x00\x01\xff", 3)},
            {QStringLiteral("When"), QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC)},
            {QStringLiteral("List"), QVariantList{QStringLiteral("a"), qint64(1)}},
            {QStringLiteral("Nested"), QVariantMap{{QStringLiteral("Key"), QStringLiteral("é ✓")}}},
        };
    }

private Q_SLOTS:
    void readsBothFormatsWithEveryType_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("xml") << int(PlistFile::Format::Xml);
        QTest::newRow("binary") << int(PlistFile::Format::Binary);
    }
    void readsBothFormatsWithEveryType()
    {
        QFETCH(int, format);
        // The format number goes into the file name, so the XML and binary rows write separate
        // files.
        const QString path = m_dir.filePath(QStringLiteral("Info-%1.plist").arg(format));
        // PlistFile::write returns an empty string on success and an error text otherwise.
        QCOMPARE(PlistFile::write(path, sample(), PlistFile::Format(format)), QString());
        if (format == int(PlistFile::Format::Binary)) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Checking the leading bytes proves this row really reads the binary form rather than
            // XML written twice.
            QVERIFY(file.read(8).startsWith("bplist"));
        }
        const SettingResult<BundleSettings> loaded = BundleSettings::load(path, true);
        QVERIFY2(loaded, qPrintable(loaded.error));
        // The whole map is compared, so any change of type (an integer read back as int, a date in
        // another time spec) fails the test.
        QCOMPARE(loaded.value->values(), sample());
    }

    void readsAHandWrittenXmlFile()
    {
        const QString path = writeBytes(QStringLiteral("hand.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CorvaneAPIURL</key><string>https://account.example.test</string>
  <key>CorvaneKeychainAccessGroup</key><string></string>
  <key>CFBundleVersion</key><integer>7</integer>
</dict>
</plist>
)");
        const SettingResult<BundleSettings> loaded = BundleSettings::load(path, true);
        QVERIFY2(loaded, qPrintable(loaded.error));
        const BundleSettings &s = *loaded.value;
        QCOMPARE(s.string(BundleKeys::apiURL), std::optional<QString>("https://account.example.test"));
        // Present but empty: a string, yet not a non-empty one.
        QCOMPARE(s.string(BundleKeys::keychainAccessGroup), std::optional<QString>(QString()));
        QCOMPARE(s.nonEmptyString(BundleKeys::keychainAccessGroup), std::nullopt);
        // A value of another type never reads as a string.
        QCOMPARE(s.string(BundleKeys::bundleVersion), std::nullopt);
        // The raw value keeps the integer as qint64, even though string refuses it.
        QCOMPARE(s.value(BundleKeys::bundleVersion), QVariant(qint64(7)));
        // A key absent from the file also reads as no string.
        QCOMPARE(s.string(BundleKeys::systemRoot), std::nullopt);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("empty file") << QByteArray() << "empty";
        QTest::newRow("not a plist") << QByteArray("hello world") << "malformed";
        QTest::newRow("truncated xml") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key>")
                                       << "malformed";
        // Eleven bytes that begin with the binary header but end before a complete file.
        QTest::newRow("truncated binary") << QByteArray("bplist00\xd1\x01\x02", 11) << "malformed";
        // Well-formed, but the root is an array, and only a dictionary is accepted at the top.
        QTest::newRow("array at top") << QByteArray("<plist version=\"1.0\"><array><string>a</string></array></plist>")
                                      << "not a dictionary";
    }
    void refusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, errorPart);
        // The data tag doubles as the file name, so every row writes a file of its own.
        const QString path = writeBytes(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".plist"), content);
        // A file that exists is read, required or not; a broken one is always an error.
        for (const bool required : {true, false}) {
            const SettingResult<BundleSettings> loaded = BundleSettings::load(path, required);
            QVERIFY(!loaded);
            QVERIFY2(loaded.error.contains(errorPart), qPrintable(loaded.error));
            // The error must name the file, whichever form of refusal it is.
            QVERIFY2(loaded.error.contains(path), qPrintable(loaded.error));
        }
    }

    void missingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("absent.plist"));
        // The default location may lack a file: an empty dictionary, as a bundle without one.
        const SettingResult<BundleSettings> optional = BundleSettings::load(path, false);
        QVERIFY(optional);
        QVERIFY(optional.value->values().isEmpty());
        // A file named on purpose must exist.
        const SettingResult<BundleSettings> required = BundleSettings::load(path, true);
        QVERIFY(!required);
        QVERIFY(required.error.contains(path));
    }

    void folderWhereFileExpected()
    {
        // An existing path that is a folder is refused like a broken file.
        const SettingResult<BundleSettings> loaded = BundleSettings::load(m_dir.path(), true);
        QVERIFY(!loaded);
    }

    void mainPathHonoursTheOverride()
    {
        bool isOverride = false;
        // Needs CORVANE_INFO_PLIST set before the test starts; mainPath returns it unchanged and
        // sets the flag behind the pointer.
        QCOMPARE(BundleSettings::mainPath(&isOverride), qEnvironmentVariable("CORVANE_INFO_PLIST"));
        QVERIFY(isOverride);
        // Unset for the rest of the process, so any test after this one sees no override.
        qunsetenv("CORVANE_INFO_PLIST");
        const QString path = BundleSettings::mainPath(&isOverride);
        QVERIFY(!isOverride);
        // Without the override, the path is built relative to another folder and ends in the
        // shared data folder.
        QVERIFY(path.endsWith(QStringLiteral("/../share/corvane-hub/Info.plist")));
    }
};

QTEST_GUILESS_MAIN(TestBundleSettings)
#include "test_bundlesettings.moc"
