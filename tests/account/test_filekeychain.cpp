/*
 * Exercises FileKeychain against a real temporary directory: which modes it gives the folders and
 * files it creates, the status each of read, update, add and remove returns, and the many ways it
 * refuses a folder, parent or item file that other users could reach. Each test builds its fixture
 * under m_root, in a subfolder numbered by m_case so no two cases share one, then opens a
 * FileKeychain on the path. It checks the returned status and, where a fixture is refused, that
 * the file or folder kept its bytes and mode. The helpers read modes without following links,
 * write files with an exact mode, hand a path to the nobody user, and check read, update and add
 * together.
 */
#include "platform/linux/filekeychain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every refusal of an unsafe folder, parent or item file in these tests is expected as this one
// status.
constexpr qint32 refused = KeychainStatus::unsafeStorage;

// Uses lstat, so a symlink reports its own mode rather than its target's. A missing path gives 0,
// which never equals a real mode such as 0700. The 07777 mask keeps the permission, setuid, setgid
// and sticky bits and drops the file-type bits.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The chmod after writing sets the exact mode whatever the umask is, so a "mode 0644" fixture
// really is readable by others. QVERIFY and QCOMPARE return from this helper only: a failure is
// recorded, but the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Hands `path` to another user. Only root can; CI runs as root.
bool giveAway(const QString &path)
{
    const passwd *nobody = ::getpwnam("nobody");
    // Returns false when not running as root, when there is no nobody user, or when lchown fails.
    // lchown changes the link itself, not what it points to.
    return ::geteuid() == 0 && nobody && ::lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// Every operation on `store` refused with `status`.
void expectAllRefused(FileKeychain &store, const QString &item, qint32 status)
{
    // remove is left out, because callers check it separately where it applies. Tests where add
    // meets an existing unsafe entry expect duplicateItem from add instead, so they do not use
    // this helper.
    QCOMPARE(store.read(item, false).status, status);
    QCOMPARE(store.update(item, "x"), status);
    QCOMPARE(store.add(item, "x", false), status);
}
} // namespace

class TestFileKeychain : public QObject
{
    Q_OBJECT
private:
    // One temporary directory for the whole run, removed when the test object is destroyed.
    QTemporaryDir m_root;
    // Only ever incremented, so every case, including each row of a data-driven test, gets a
    // folder no earlier case used.
    int m_case = 0;

    // A fresh, good item folder with one item "kept".
    QString goodFolder()
    {
        // The first call gives <root>/case-1/keychain, the second <root>/case-2/keychain. None of
        // these folders exist until the add below creates them.
        const QString folder = m_root.path() + QStringLiteral("/case-%1/keychain").arg(++m_case);
        FileKeychain store(folder);
        // An empty string tells the caller that even the fixture could not be made; every caller
        // checks for it with QVERIFY.
        if (store.add(QStringLiteral("kept"), "kept bytes", false) != KeychainStatus::success)
            return {};
        return folder;
    }

private Q_SLOTS:
    void createsOwnerOnlyFoldersAndFiles()
    {
        // With umask 0, any 0700 or 0600 seen later must come from the store choosing it, not from
        // a strict process mask. The old mask is restored before the mode checks.
        const mode_t oldMask = ::umask(0);
        const QString parent = m_root.path() + QStringLiteral("/fresh");
        // Three levels under m_root, none of which exist yet, so the add has to create the parent,
        // corvane and keychain folders.
        FileKeychain store(parent + QStringLiteral("/corvane/keychain"));
        // Reading creates nothing.
        QCOMPARE(store.read(QStringLiteral("device.key"), false).status, KeychainStatus::itemNotFound);
        QVERIFY(!QFileInfo::exists(parent));

        // add creates the item; the update that follows replaces it, so the replace path runs and
        // the entry list below can show what it leaves behind.
        QCOMPARE(store.add(QStringLiteral("device.key"), QByteArray(32, '\x01'), false), KeychainStatus::success);
        QCOMPARE(store.update(QStringLiteral("device.key"), QByteArray(32, '\x02')), KeychainStatus::success);
        ::umask(oldMask);
        // Every folder the store created, not just the last one, must be owner-only.
        QCOMPARE(modeOf(parent), 0700u);
        QCOMPARE(modeOf(parent + QStringLiteral("/corvane")), 0700u);
        QCOMPARE(modeOf(store.folder()), 0700u);
        QCOMPARE(modeOf(store.folder() + QStringLiteral("/device.key")), 0600u);
        // Replacing leaves no temporary file behind.
        QCOMPARE(QDir(store.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("device.key")});
        // The bytes read back are the update's 0x02 bytes, not the add's 0x01 bytes.
        QCOMPARE(store.read(QStringLiteral("device.key"), false).data, std::optional<QByteArray>(QByteArray(32, '\x02')));
    }

    void itemStatuses()
    {
        FileKeychain store(m_root.path() + QStringLiteral("/statuses"));
        const QString item = QStringLiteral("credentials.v1");
        // update and remove of an item that was never added report itemNotFound; neither creates
        // the item.
        QCOMPARE(store.update(item, "x"), KeychainStatus::itemNotFound);
        QCOMPARE(store.remove(item), KeychainStatus::itemNotFound);
        QCOMPARE(store.add(item, "first", false), KeychainStatus::success);
        // A second add reports duplicateItem even with true as its third argument, and the next
        // read shows the first bytes were kept.
        QCOMPARE(store.add(item, "second", true), KeychainStatus::duplicateItem);
        QCOMPARE(store.read(item, false).data, std::optional<QByteArray>("first"));
        QCOMPARE(store.remove(item), KeychainStatus::success);
        QCOMPARE(store.read(item, false).status, KeychainStatus::itemNotFound);
    }

    // Sixteen threads add the same item to one store at once, each using its own index as the
    // bytes. Exactly one may succeed, and the other fifteen must get duplicateItem.
    void racingAddsLetExactlyOneWin()
    {
        FileKeychain store(m_root.path() + QStringLiteral("/race"));
        QList<QFuture<qint32>> adds;
        for (int i = 0; i < 16; ++i)
            adds << QtConcurrent::run([&store, i] { return store.add(QStringLiteral("device.key"), QByteArray::number(i), false); });
        int winners = 0;
        QByteArray winner;
        for (int i = 0; i < adds.size(); ++i) {
            const qint32 status = adds[i].result();
            QVERIFY(status == KeychainStatus::success || status == KeychainStatus::duplicateItem);
            if (status == KeychainStatus::success) {
                ++winners;
                // The winner's index tells which bytes the store should now hold; for example, if
                // thread 5 won, the item must read "5".
                winner = QByteArray::number(i);
            }
        }
        QCOMPARE(winners, 1);
        QCOMPARE(store.read(QStringLiteral("device.key"), false).data, std::optional<QByteArray>(winner));
        // A count of exactly one entry means no losing add left a temporary or partial file in the
        // folder.
        QCOMPARE(QDir(store.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    void invalidItemNames_data()
    {
        QTest::addColumn<QString>("item");
        // The rows are an empty name, a name climbing with .., one with a slash, one starting with
        // a dot, and one with a space.
        QTest::newRow("empty") << "";
        QTest::newRow("parent folder") << "../escape";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("hidden") << ".device.key";
        QTest::newRow("space") << "device key";
    }
    void invalidItemNames()
    {
        QFETCH(QString, item);
        FileKeychain store(m_root.path() + QStringLiteral("/names"));
        // All four operations answer invalidParameter for every row, so none of these names ever
        // reaches a path inside or outside the folder.
        expectAllRefused(store, item, KeychainStatus::invalidParameter);
        QCOMPARE(store.remove(item), KeychainStatus::invalidParameter);
    }

    // A folder others can open, or that is a link or a file, is refused and left as it is.
    void refusesAnUnsafeFolder_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("readable by others") << "mode 0755";
        QTest::newRow("writable by the group") << "mode 0730";
        QTest::newRow("a link to a good folder") << "symlink";
        QTest::newRow("a file where the folder should be") << "file";
    }
    void refusesAnUnsafeFolder()
    {
        QFETCH(QString, fixture);
        const QString good = goodFolder();
        QVERIFY(!good.isEmpty());
        QString folder = good;
        mode_t expectedMode = 0;
        if (fixture.startsWith(QLatin1String("mode"))) {
            // mid(5) drops "mode " and parses the rest as octal, so "mode 0755" gives 0755 (493 in
            // decimal).
            expectedMode = mode_t(fixture.mid(5).toUInt(nullptr, 8));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), expectedMode), 0);
        } else if (fixture == QLatin1String("symlink")) {
            // The link points at a good folder holding a good item, so the refusal can only come
            // from the link itself.
            folder = good + QStringLiteral("-link");
            QVERIFY(QFile::link(good, folder));
        } else {
            folder = good + QStringLiteral("-file");
            // A regular file takes the place of the store folder; it is owner-only, so only its
            // type makes it unsafe.
            writeFile(folder, "not a folder", 0600);
        }
        FileKeychain store(folder);
        // The fixture item "kept" is refused, not read, through every unsafe form of the folder.
        expectAllRefused(store, QStringLiteral("kept"), refused);
        QCOMPARE(store.remove(QStringLiteral("kept")), refused);
        // Even a name the store never held gets the refusal rather than itemNotFound.
        QCOMPARE(store.read(QStringLiteral("absent"), false).status, refused);
        if (expectedMode)
            QCOMPARE(modeOf(folder), expectedMode); // never tightened or widened behind the user's back
        // Reading the good folder's item directly shows the refused store neither removed nor
        // overwrote it, even through the link.
        QFile kept(good + QStringLiteral("/kept"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept bytes"));
    }

    void refusesAnUnsafeItemFile_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("readable by others") << "mode 0644";
        QTest::newRow("readable by the group") << "mode 0640";
        QTest::newRow("a link") << "symlink";
        QTest::newRow("a pipe") << "fifo";
        QTest::newRow("a folder") << "folder";
    }
    void refusesAnUnsafeItemFile()
    {
        QFETCH(QString, fixture);
        const QString folder = goodFolder();
        QVERIFY(!folder.isEmpty());
        const QString path = folder + QStringLiteral("/item");
        mode_t expectedMode = 0;
        if (fixture.startsWith(QLatin1String("mode"))) {
            expectedMode = mode_t(fixture.mid(5).toUInt(nullptr, 8));
            // writeFile applies the exact mode, so the item is really open to the group or to
            // others.
            writeFile(path, "exposed", expectedMode);
        } else if (fixture == QLatin1String("symlink")) {
            // The link targets the good item "kept", so it is refused for being a link, not for
            // where it points.
            QVERIFY(QFile::link(folder + QStringLiteral("/kept"), path));
        } else if (fixture == QLatin1String("fifo")) {
            // Mode 0600, so only its type, not its permissions, makes it unsafe.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        FileKeychain store(folder);
        QCOMPARE(store.read(QStringLiteral("item"), false).status, refused); // a pipe must not hang it
        QCOMPARE(store.update(QStringLiteral("item"), "x"), refused);
        // add answers duplicateItem, not the refused status, because something already occupies
        // the name.
        QCOMPARE(store.add(QStringLiteral("item"), "x", false), KeychainStatus::duplicateItem);
        if (expectedMode)
            QCOMPARE(modeOf(path), expectedMode);
        // The refusal applies to that one item: the good item beside it still reads normally.
        QCOMPARE(store.read(QStringLiteral("kept"), false).data, std::optional<QByteArray>("kept bytes"));
    }

    // The folders from the user's data folder down to the store: none may be open to others.
    // A folder writable by its group is the user's own when the group is the user's private
    // group, and no other's.
    void refusesAnOpenParentFolder_data()
    {
        QTest::addColumn<QString>("parent"); // relative to the data folder
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("privateGroup");
        QTest::addColumn<bool>("accepted");
        // World-writable is refused even when the folder's group is the user's private one;
        // group-writable is accepted only when the group is private; readable but not writable by
        // others is accepted.
        QTest::newRow("corvane writable by all") << "corvane" << 0777 << true << false;
        QTest::newRow("corvane writable by a shared group") << "corvane" << 0770 << false << false;
        QTest::newRow("corvane writable by the user's private group") << "corvane" << 0770 << true << true;
        QTest::newRow("data folder writable by all") << "." << 0777 << true << false;
        QTest::newRow("data folder writable by a shared group") << "." << 0775 << false << false;
        QTest::newRow("data folder writable by the user's private group") << "." << 0775 << true << true;
        QTest::newRow("corvane readable by all") << "corvane" << 0755 << false << true;
        QTest::newRow("data folder readable by all") << "." << 0755 << false << true;
    }
    void refusesAnOpenParentFolder()
    {
        QFETCH(QString, parent);
        QFETCH(int, mode);
        QFETCH(bool, privateGroup);
        QFETCH(bool, accepted);
        const QString data = m_root.path() + QStringLiteral("/data-%1").arg(++m_case);
        const QString folder = data + QStringLiteral("/corvane/keychain");
        // With "." this names the data folder itself, such as <root>/data-3/.; with "corvane" it
        // names the folder between the data folder and the store.
        const QString opened = QDir(data).filePath(parent);
        // Asked about the opened folder's own group only.
        const auto isPrivateGroup = [privateGroup, opened](gid_t gid) {
            struct stat st {};
            // Returns true only in private-group rows, and only for the opened folder's current
            // group, so no other folder on the path is taken as private.
            return privateGroup && ::stat(QFile::encodeName(opened).constData(), &st) == 0 && st.st_gid == gid;
        };
        // The data folder bounds which parents are checked. Built without it, as at the end of
        // this test, the same tree still reads successfully.
        FileKeychain store(folder, data, isPrivateGroup);
        QCOMPARE(store.add(QStringLiteral("kept"), "kept bytes", false), KeychainStatus::success);
        // The mode is changed only after the add, because the add created every folder as 0700;
        // the later calls then meet the widened folder.
        QCOMPARE(::chmod(QFile::encodeName(opened).constData(), mode_t(mode)), 0);
        if (accepted) {
            QCOMPARE(store.read(QStringLiteral("kept"), false).data, std::optional<QByteArray>("kept bytes"));
            QCOMPARE(store.add(QStringLiteral("new"), "x", false), KeychainStatus::success);
        } else {
            expectAllRefused(store, QStringLiteral("kept"), refused);
            QCOMPARE(store.remove(QStringLiteral("kept")), refused);
            QCOMPARE(modeOf(opened), mode_t(mode)); // left as the user made it
        }
        // The folders above the data folder are the user's own business (here: /tmp).
        QCOMPARE(FileKeychain(folder).read(QStringLiteral("kept"), false).status, KeychainStatus::success);
    }

    // corvane is a symlink under the data folder pointing to a real, good store elsewhere; the
    // link alone must make every operation refused.
    void refusesALinkBelowTheDataFolder()
    {
        const QString data = m_root.path() + QStringLiteral("/data-%1").arg(++m_case);
        const QString elsewhere = m_root.path() + QStringLiteral("/elsewhere-%1").arg(m_case);
        // Filled through a store opened at its real path, so the data behind the link is itself
        // valid.
        FileKeychain(elsewhere + QStringLiteral("/keychain")).add(QStringLiteral("kept"), "kept bytes", false);
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QFile::link(elsewhere, data + QStringLiteral("/corvane")));
        FileKeychain store(data + QStringLiteral("/corvane/keychain"), data);
        expectAllRefused(store, QStringLiteral("kept"), refused);
    }

    // A second link to an item file is a way to read or change it from elsewhere.
    void refusesAnItemWithTwoLinks()
    {
        const QString folder = goodFolder();
        QVERIFY(!folder.isEmpty());
        const QString other = m_root.path() + QStringLiteral("/other-name-%1").arg(m_case);
        // A hard link, not a symlink: both names share one inode, so the item file now has a link
        // count of 2.
        QCOMPARE(::link(QFile::encodeName(folder + QStringLiteral("/kept")).constData(), QFile::encodeName(other).constData()), 0);
        FileKeychain store(folder);
        QCOMPARE(store.read(QStringLiteral("kept"), false).status, refused);
        QCOMPARE(store.update(QStringLiteral("kept"), "x"), refused);
        // add reports duplicateItem, because the name is taken.
        QCOMPARE(store.add(QStringLiteral("kept"), "x", false), KeychainStatus::duplicateItem);
        QFile kept(other);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The other name still holds the original bytes, so the refused update changed nothing.
        QCOMPARE(kept.readAll(), QByteArray("kept bytes"));
        // Once the other name is gone, the item is the store's alone again.
        QVERIFY(QFile::remove(other));
        // With the second name removed, the link count is back to 1 and the same store reads the
        // item again.
        QCOMPARE(store.read(QStringLiteral("kept"), false).data, std::optional<QByteArray>("kept bytes"));
    }

    void refusesWhatAnotherUserOwns_data()
    {
        QTest::addColumn<QString>("givenAway");
        QTest::newRow("folder") << "folder";
        QTest::newRow("item file") << "item";
        QTest::newRow("parent folder") << "parent";
    }
    void refusesWhatAnotherUserOwns()
    {
        QFETCH(QString, givenAway);
        // chown to another user needs root, so the whole row is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("Giving a fixture to another user needs root (CI runs as root)");
        const QString folder = goodFolder();
        QVERIFY(!folder.isEmpty());
        // folder is <root>/case-N/keychain, so two levels up is m_root itself. The case-N folder
        // that the "parent" row gives away lies between this data folder and the store.
        const QString data = QFileInfo(QFileInfo(folder).path()).path();
        // In the item row the folder still belongs to the user, so the checks of add and remove
        // below are made only in the other two rows.
        const bool folderGivenAway = givenAway != QLatin1String("item");
        QVERIFY(giveAway(givenAway == QLatin1String("folder") ? folder
                         : givenAway == QLatin1String("item") ? folder + QStringLiteral("/kept")
                                                              : QFileInfo(folder).path()));
        FileKeychain store(folder, data);
        QCOMPARE(store.read(QStringLiteral("kept"), false).status, refused);
        QCOMPARE(store.update(QStringLiteral("kept"), "x"), refused);
        if (folderGivenAway) {
            QCOMPARE(store.add(QStringLiteral("new"), "x", false), refused);
            QCOMPARE(store.remove(QStringLiteral("kept")), refused);
        }
    }
};

QTEST_GUILESS_MAIN(TestFileKeychain)
#include "test_filekeychain.moc"
