/*
 * Tests for AutostartLoginItem, which writes and removes a desktop entry for one program in an
 * autostart folder and reports whether that entry is switched on. Every test builds its items on a
 * QTemporaryDir, so only files inside it are touched. registerItem and unregisterItem return
 * std::nullopt on success and an error text otherwise, while isEnabled reads the entry on disk,
 * including keys a desktop may add by hand. The static execArgument is checked on its own, with no
 * files at all.
 */
#include "platform/linux/autostartloginitem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestAutostartLoginItem : public QObject
{
    Q_OBJECT
private:
    // An unreadable or missing entry yields an empty array, so the checks that follow fail instead
    // of the test stopping.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void registersAndUnregisters()
    {
        QTemporaryDir config;
        AutostartLoginItem item(config.path() + "/autostart", "/opt/corvane/bin/corvane-hub");
        // The autostart subfolder does not exist yet at this point, so registerItem must create it
        // before writing the entry.
        QCOMPARE(item.entryPath(), config.path() + "/autostart/com.corvane.hub.desktop");
        QVERIFY(!item.isEnabled());
        // Unregistering what is not registered is no failure.
        QCOMPARE(item.unregisterItem(), std::nullopt);

        QCOMPARE(item.registerItem(), std::nullopt);
        QVERIFY(item.isEnabled());
        const QByteArray entry = read(item.entryPath());
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        // The program path is written between double quotes; execArgument below shows how
        // characters inside them are escaped.
        QVERIFY(entry.contains("\nExec=\"/opt/corvane/bin/corvane-hub\"\n"));
        // Registering again keeps one entry.
        QCOMPARE(item.registerItem(), std::nullopt);
        // Counting every file in the folder also catches a second entry written under another
        // name.
        QCOMPARE(QDir(config.path() + "/autostart").entryList(QDir::Files).size(), 1);

        QCOMPARE(item.unregisterItem(), std::nullopt);
        QVERIFY(!item.isEnabled());
        QVERIFY(!QFileInfo::exists(item.entryPath()));
    }

    void desktopSwitchedItOff_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hidden") << QByteArray("Hidden=true") << false;
        QTest::newRow("GNOME switch off") << QByteArray("X-GNOME-Autostart-enabled=false") << false;
        QTest::newRow("not hidden") << QByteArray("Hidden=false") << true;
    }
    void desktopSwitchedItOff()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir config;
        // Here the folder is the temporary dir itself, so the hand-written file lands exactly at
        // entryPath without any call to registerItem.
        AutostartLoginItem item(config.path(), "/usr/bin/corvane-hub");
        QFile file(item.entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Apart from the one added line the entry is a plain valid one, so the result rests on
        // that line: Hidden=true or the GNOME key set to false turn it off, and Hidden=false
        // leaves it on.
        file.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/corvane-hub\n" + line + "\n");
        file.close();
        QTEST(item.isEnabled(), "enabled");
    }

    void execArgument_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "/usr/bin/corvane-hub" << "\"/usr/bin/corvane-hub\"";
        QTest::newRow("blank") << "/opt/Corvane Hub/hub" << "\"/opt/Corvane Hub/hub\"";
        // With the C++ escapes undone, the expected text is "/opt/a\\"b": the quote gets a
        // backslash, and that backslash is then doubled again.
        QTest::newRow("quote") << "/opt/a\"b" << "\"/opt/a\\\\\"b\"";
        QTest::newRow("dollar and backtick") << "/opt/$x`y`" << "\"/opt/\\\\$x\\\\`y\\\\`\"";
        // A single backslash in the path becomes four in the written text, by the same two rounds
        // of escaping.
        QTest::newRow("backslash") << "/opt/a\\b" << "\"/opt/a\\\\\\\\b\"";
        // A percent sign is doubled rather than escaped with a backslash.
        QTest::newRow("percent") << "/opt/100%/hub" << "\"/opt/100%%/hub\"";
    }
    void execArgument()
    {
        QFETCH(QString, program);
        QTEST(AutostartLoginItem::execArgument(program), "written");
    }

    void failuresAreReported()
    {
        QTemporaryDir config;
        // A file where the autostart folder should be.
        QFile blocker(config.path() + "/autostart");
        // An empty file now holds the folder's name, so the folder cannot be created and
        // registerItem must return an error that names that path.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartLoginItem blocked(config.path() + "/autostart", "/usr/bin/corvane-hub");
        const std::optional<QString> error = blocked.registerItem();
        QVERIFY(error);
        QVERIFY2(error->contains(config.path() + "/autostart"), qPrintable(*error));
        QVERIFY(!blocked.isEnabled());

        // A line break in the program path would let it add keys of its own to the entry.
        AutostartLoginItem injected(config.path() + "/other", "/tmp/x\nHidden=true");
        // The path with a line break is refused with an error, and no entry file is written at
        // all.
        QVERIFY(injected.registerItem());
        QVERIFY(!QFileInfo::exists(injected.entryPath()));

        // A folder where the entry should be cannot be removed as a file.
        AutostartLoginItem stuck(config.path() + "/stuck", "/usr/bin/corvane-hub");
        // The entry path is made a folder with content inside, so unregisterItem reports an error
        // instead of treating the entry as already gone.
        QVERIFY(QDir().mkpath(stuck.entryPath() + "/inside"));
        QVERIFY(stuck.unregisterItem());
    }
};

QTEST_GUILESS_MAIN(TestAutostartLoginItem)
#include "test_autostartloginitem.moc"
