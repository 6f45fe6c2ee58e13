/*
 * Tests SystemInfoReader, which takes the host name, kernel release and machine type as arguments
 * and reads identity and version files under a given root folder. threeNumberVersion is checked on
 * its own. Two read cases build a root in a temporary folder: one with every file present, and one
 * with missing or malformed files to show the fallbacks.
 */
#include "platform/linux/systeminforeader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSystemInfoReader : public QObject
{
    Q_OBJECT
private:
    // Creates the parent folders first. A QVERIFY failure in this void helper only returns from
    // the helper, so the calling test keeps running.
    static void write(const QString &root, const QString &relative, const QByteArray &content)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private Q_SLOTS:
    void threeNumberVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("major only") << "12" << "12.0.0";
        // Leading zeros are dropped and missing parts are filled with 0, so 22.04 gives 22.4.0.
        QTest::newRow("leading zero") << "22.04" << "22.4.0";
        QTest::newRow("three") << "1.2.3" << "1.2.3";
        QTest::newRow("four cut") << "1.2.3.4" << "1.2.3";
        // Reading stops at the first part that is not a plain number, so -18-amd64 is ignored.
        QTest::newRow("kernel release") << "6.1.0-18-amd64" << "6.1.0";
        QTest::newRow("no number") << "bookworm" << "";
        QTest::newRow("empty") << "" << "";
    }
    void threeNumberVersion()
    {
        QFETCH(QString, text);
        QTEST(SystemInfoReader::threeNumberVersion(text), "expected");
    }

    void readsTheFilesOfAFullSystem()
    {
        QTemporaryDir root;
        write(root.path(), "etc/machine-id", "0123456789abcdef0123456789abcdef\n");
        write(root.path(), "etc/machine-info", "ICON_NAME=computer\nPRETTY_HOSTNAME=\"Studio Desk\"\n");
        write(root.path(), "sys/class/dmi/id/product_name", "ThinkStation P3\n");
        write(root.path(), "etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
        // A kernel release is passed, but VERSION_ID 12 is preferred and gives 12.0.0. The machine
        // type arm64 sets the arm64 flag.
        const SystemInfo info = SystemInfoReader::read(root.path(), "desk", "6.1.0-18-amd64", "arm64");
        QCOMPARE(info.platformUUID, std::optional<QString>("0123456789abcdef0123456789abcdef"));
        // PRETTY_HOSTNAME is used in place of the passed "desk", with its quotes removed.
        QCOMPARE(info.hostName, QStringLiteral("Studio Desk"));
        QCOMPARE(info.model, QStringLiteral("ThinkStation P3"));
        QCOMPARE(info.osVersion, QStringLiteral("12.0.0"));
        QVERIFY(info.arm64);
    }

    void fallsBackWhereFilesAreMissingOrBad()
    {
        QTemporaryDir root;
        // A machine id that is not 32 hex digits is not an identifier.
        write(root.path(), "etc/machine-id", "uninitialized\n");
        write(root.path(), "etc/os-release", "NAME=Rolling\n");
        // os-release has no VERSION_ID, so the version comes from the kernel release cut to
        // 6.12.9. With no product_name the model is Mac, and with no machine-info the host name is
        // the one passed in.
        const SystemInfo info = SystemInfoReader::read(root.path(), "desk", "6.12.9-arch1", "x86_64");
        QVERIFY(!info.platformUUID);
        QCOMPARE(info.hostName, QStringLiteral("desk"));
        QCOMPARE(info.model, QStringLiteral("Mac"));
        QCOMPARE(info.osVersion, QStringLiteral("6.12.9"));
        QVERIFY(!info.arm64);
    }
};

QTEST_GUILESS_MAIN(TestSystemInfoReader)
#include "test_systeminforeader.moc"
