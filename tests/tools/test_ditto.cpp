/*
 * Exercises the corvane-ditto tool, and the in-process TreeCopy::copy, by copying a freshly signed
 * app bundle into a stage folder and checking the result. Each test gets its own bundle from
 * bundle(), which uses m_count to place it in a new caseN folder, so tests share only the fixtures
 * made in initTestCase. The checks cover what a copy keeps (file types, modification times,
 * permission bits and links), that it is on disk before success is reported, that it can be
 * removed, and that it belongs to whoever ran the copy. Bad calls must fail and leave nothing
 * behind.
 */
#include "tests/support/failingfoldersync.h"
#include "tests/support/pagestate.h"
#include "tests/support/signingfixtures.h"
#include "tests/support/treelisting.h"
#include "tools/signing/treecopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

// The ditto stand-in of the install script: modes, times and links kept, owners never.
class TestDitto : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    std::unique_ptr<SigningFixtures> m_fixtures;
    // Pre-incremented by bundle(), so the first bundle lives in case1.
    int m_count = 0;

    // Runs corvane-ditto with only the source and destination as arguments, as the test's own user
    // unless the caller picks another.
    static ProgramRun::Result ditto(const QString &source, const QString &destination, ProgramRun::User user = ProgramRun::User::Self)
    {
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-ditto")), {source, destination}, user);
    }

    // Uses lstat, so a symbolic link is described itself and not followed. The return code is
    // ignored, so a failed lstat leaves the zero-initialised struct.
    static struct stat statusOf(const QString &path)
    {
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return status;
    }

    /// The entries below `path`, and "" for `path` itself.
    static QStringList entriesAndSelf(const QString &path)
    {
        // Appending an empty name makes callers build path + '/' + "", which is path/ and names
        // the folder itself, so their loops also cover the top entry.
        return TreeListing::entriesBelow(path) + QStringList{QString()};
    }


    // Sets both the access and the modification time to whole seconds. AT_SYMLINK_NOFOLLOW changes
    // a link itself rather than its target, so link times are set and compared too.
    static bool setTime(const QString &path, qint64 seconds)
    {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // A signed bundle with distinct modes and old times, in a fresh folder that anyone can read.
    QString bundle()
    {
        const QString base = m_folder.filePath(QStringLiteral("case%1").arg(++m_count));
        const QString path = base + QStringLiteral("/Corvane Vestra.app");
        // Any failed step gives an empty path. The 0755 on the case folder lets a tool running as
        // another user read the bundle.
        if (!QDir().mkpath(base) || ::chmod(QFile::encodeName(base).constData(), 0755) != 0 || !m_fixtures->writeBundle(path)
            || !m_fixtures->signBundle(path, QStringLiteral("com.corvane.vestra"), m_fixtures->application()))
            return {};
        // Every entry, then the bundle folder, gets the same fixed time, so a copy that stamped
        // the current time would show a difference. Failures of setTime are ignored here.
        for (const QString &entry : TreeListing::entriesBelow(path))
            setTime(path + QLatin1Char('/') + entry, 1700000000);
        setTime(path, 1700000000);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // 0755 lets a copy run as another user reach the fixtures and the case folders below.
        QCOMPARE(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
    }

    void keepsModesTimesAndLinks()
    {
        const QString source = bundle();
        QVERIFY2(!source.isEmpty(), qPrintable(m_fixtures->error()));
        // Non-default modes on a folder and on a file, so that kept modes cannot be mistaken for
        // the defaults a fresh copy would get anyway.
        QCOMPARE(::chmod(QFile::encodeName(source + QStringLiteral("/Contents/Resources")).constData(), 0750), 0);
        QCOMPARE(::chmod(QFile::encodeName(source + QStringLiteral("/Contents/Resources/sound.bin")).constData(), 0640), 0);
        // Modes are sealed: the bundle is signed as it is now.
        QVERIFY(m_fixtures->signBundle(source, QStringLiteral("com.corvane.vestra"), m_fixtures->application()));
        // Set after signing, to a time apart from the 1700000000 of bundle(), so a copy that gave
        // every entry one shared time fails on this folder.
        QVERIFY(setTime(source + QStringLiteral("/Contents/Resources"), 1600000000));
        // The copy goes into stage/ beside the source. Only its parent is made, because ditto must
        // create Next.app itself; refuses shows that an existing destination is turned down.
        const QString copy = QFileInfo(source).path() + QStringLiteral("/stage/Next.app");
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        const ProgramRun::Result result = ditto(source, copy);
        QVERIFY2(result.exitCode == 0, result.error.constData());
        // A successful copy prints nothing on either stream.
        QVERIFY(result.output.isEmpty() && result.error.isEmpty());

        QCOMPARE(TreeListing::entriesBelow(copy), TreeListing::entriesBelow(source));
        // For every entry and for the bundle itself, the file type and the modification second
        // must match. Permission bits are compared only for non-links, whose own mode is left out.
        for (const QString &entry : entriesAndSelf(source)) {
            const struct stat from = statusOf(source + QLatin1Char('/') + entry);
            const struct stat to = statusOf(copy + QLatin1Char('/') + entry);
            QCOMPARE(to.st_mode & S_IFMT, from.st_mode & S_IFMT);
            QCOMPARE(to.st_mtim.tv_sec, from.st_mtim.tv_sec);
            if (!S_ISLNK(from.st_mode))
                QCOMPARE(to.st_mode & 07777, from.st_mode & 07777);
        }
        // symLinkTarget returns an absolute path, so equality with the copy's own MacOS/Vestra
        // shows the link resolves inside the copy and not back into the source.
        QCOMPARE(QFile::symLinkTarget(copy + QStringLiteral("/Contents/Resources/launcher")),
                 copy + QStringLiteral("/Contents/MacOS/Vestra"));
        QCOMPARE(QFileInfo(copy + QStringLiteral("/Contents/Resources/launcher")).isSymLink(), true);

        // What the install script checks next holds for the copy.
        const ProgramRun::Result verified = ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-codesign")),
                                                            {QStringLiteral("--trust"), m_fixtures->trustFile(), QStringLiteral("--verify"),
                                                             QStringLiteral("--deep"), QStringLiteral("--strict"), copy});
        QVERIFY2(verified.exitCode == 0, verified.error.constData());
    }

    // The install script puts the copy in place of the one it replaces and removes that one:
    // a power cut after that must not leave a half-written copy.
    void aCopyIsOnDiskOnceReported()
    {
        const QString source = bundle();
        QVERIFY2(!source.isEmpty(), qPrintable(m_fixtures->error()));
        // Two MiB written just now, so the source is expected to still have pages not yet written
        // to disk.
        QFile large(source + QStringLiteral("/Contents/Resources/large.bin"));
        QVERIFY(large.open(QIODevice::WriteOnly) && large.write(QByteArray(2 * 1024 * 1024, 'x')) == 2 * 1024 * 1024);
        large.close();
        const QString copy = QFileInfo(source).path() + QStringLiteral("/Next.app");
        // Skipped, with PageState's reason, where the page state of this folder cannot be
        // observed.
        if (const QString why = PageState::whyUnseen(QFileInfo(source).path()); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Another test's sync may have written it meanwhile: then nothing tells the copy's pages apart.
        if (PageState::filesWithDirtyPages(source).isEmpty())
            QSKIP("the system wrote the freshly made source to disk already");

        // Right after ditto reports success, no file of the copy may have dirty pages, which shows
        // the copy was flushed before the tool returned.
        const ProgramRun::Result result = ditto(source, copy);
        QVERIFY2(result.exitCode == 0, result.error.constData());
        QCOMPARE(PageState::filesWithDirtyPages(copy), QStringList());
    }

    // A bundle in an attached image is read-only; its copy must stay movable and removable.
    void copiesOfReadOnlyTreesCanBeRemoved()
    {
        const QString source = bundle();
        // Drops every write bit by masking with 0555, so 0644 becomes 0444 and 0755 becomes 0555.
        // Links are skipped because chmod would follow them to their target.
        for (const QString &entry : entriesAndSelf(source)) {
            const QString path = source + QLatin1Char('/') + entry;
            const struct stat status = statusOf(path);
            if (!S_ISLNK(status.st_mode))
                ::chmod(QFile::encodeName(path).constData(), status.st_mode & 0555);
        }
        const QString stage = QFileInfo(source).path() + QStringLiteral("/stage");
        QVERIFY(QDir().mkpath(stage));
        // As root, the copy is made and removed as Nobody, in a stage folder given to 65534, so
        // root's power to override permissions cannot hide a missing write bit.
        const ProgramRun::User user = ProgramRun::canSwitchUser() ? ProgramRun::User::Nobody : ProgramRun::User::Self;
        if (user == ProgramRun::User::Nobody)
            QCOMPARE(::chown(QFile::encodeName(stage).constData(), 65534, 65534), 0);
        QCOMPARE(ditto(source, stage + QStringLiteral("/Next.app"), user).exitCode, 0);
        // The source's MacOS/Vestra has no write bit after the masking above, yet the copy's mode
        // is 0755, so the owner's write bit was added back.
        QCOMPARE(statusOf(stage + QStringLiteral("/Next.app/Contents/MacOS/Vestra")).st_mode & 07777, mode_t(0755));
        // Moving and removing the copy needs write permission on its folders, which a tree copied
        // with the source's read-only modes would lack.
        const ProgramRun::Result moved = ProgramRun::run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("cd '%1' && mkdir Installed && mv Next.app Installed/ && rm -r Installed").arg(stage)}, user);
        QVERIFY2(moved.exitCode == 0, moved.error.constData());
        QCOMPARE(TreeListing::entriesBelow(stage), QStringList());
        // Gives the owner write permission back on the source, so the temporary folder can remove
        // it at the end.
        for (const QString &entry : entriesAndSelf(source)) {
            const QString path = source + QLatin1Char('/') + entry;
            if (!S_ISLNK(statusOf(path).st_mode))
                ::chmod(QFile::encodeName(path).constData(), statusOf(path).st_mode | S_IWUSR);
        }
    }

    void copyBelongsToWhoeverCopies_data()
    {
        QTest::addColumn<bool>("sourceOfNobody");
        QTest::addColumn<bool>("copyAsNobody");
        QTest::newRow("nobody's image, root copies") << true << false;
        QTest::newRow("root's image, nobody copies") << false << true;
    }
    void copyBelongsToWhoeverCopies()
    {
        // Only root can make files owned by another user and run the copy as one.
        if (!ProgramRun::canSwitchUser())
            QSKIP("Files of another owner can only be made by root; CI runs as root.");
        QFETCH(bool, sourceOfNobody);
        QFETCH(bool, copyAsNobody);
        const QString source = bundle();
        // Every entry, links and the top folder included, goes to uid and gid 65534 or 0, always
        // the opposite side from the copier in each row.
        const uid_t sourceOwner = sourceOfNobody ? 65534 : 0;
        for (const QString &entry : entriesAndSelf(source))
            QCOMPARE(::lchown(QFile::encodeName(source + QLatin1Char('/') + entry).constData(), sourceOwner, sourceOwner), 0);
        const QString stage = QFileInfo(source).path() + QStringLiteral("/stage");
        QVERIFY(QDir().mkpath(stage));
        const uid_t copier = copyAsNobody ? 65534 : 0;
        // The stage is given to the copier so that it can create the copy there.
        QCOMPARE(::chown(QFile::encodeName(stage).constData(), copier, copier), 0);

        const QString copy = stage + QStringLiteral("/Next.app");
        const ProgramRun::Result result = ditto(source, copy, copyAsNobody ? ProgramRun::User::Nobody : ProgramRun::User::Self);
        QVERIFY2(result.exitCode == 0, result.error.constData());
        // Every entry of the copy, links and the top folder included, must belong to the copier
        // and not to the source's owner.
        for (const QString &entry : entriesAndSelf(copy))
            QVERIFY2(statusOf(copy + QLatin1Char('/') + entry).st_uid == copier, qPrintable(copy + QLatin1Char('/') + entry));
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("reason");
        QTest::newRow("destination exists") << "exists" << "already exists";
        QTest::newRow("source missing") << "missing" << "No such file or directory";
        QTest::newRow("fifo in the source") << "fifo" << "Contents/Resources/pipe cannot be copied: it is neither a folder, a file nor a link";
    }
    void refuses()
    {
        QFETCH(QString, problem);
        QFETCH(QString, reason);
        QString source = bundle();
        const QString destination = QFileInfo(source).path() + QStringLiteral("/Next.app");
        // Each row sets up one fault: an empty folder already at the destination, a source path
        // that does not exist, or a FIFO inside the bundle.
        if (problem == QLatin1String("exists"))
            QVERIFY(QDir().mkdir(destination));
        if (problem == QLatin1String("missing"))
            source += QStringLiteral(".gone");
        if (problem == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(source + QStringLiteral("/Contents/Resources/pipe")).constData(), 0644), 0);
        const ProgramRun::Result result = ditto(source, destination);
        // Exit code 1, and the message starts with the ditto prefix followed by the row's reason.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.startsWith("ditto: "), result.error.constData());
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
        // A failed copy leaves nothing behind; an existing destination is left alone.
        QCOMPARE(QFileInfo::exists(destination), problem == QLatin1String("exists"));
        if (problem == QLatin1String("exists"))
            QCOMPARE(TreeListing::entriesBelow(destination), QStringList());
    }

    // The copy is whole, but the folder that names it cannot be synced: after a power cut the
    // copy may be gone while the install goes on as though it were there. It is refused, and
    // nothing is left of it.
    void refusesACopyItsFolderCannotKeep_data()
    {
        QTest::addColumn<bool>("wholeBundle");
        QTest::newRow("a bundle") << true;
        QTest::newRow("a single file") << false;
    }
    void refusesACopyItsFolderCannotKeep()
    {
        QFETCH(bool, wholeBundle);
        const QString bundlePath = bundle();
        QVERIFY2(!bundlePath.isEmpty(), qPrintable(m_fixtures->error()));
        // Either the whole bundle or its Info.plist alone, so both a tree copy and a single-file
        // copy meet the failing folder.
        const QString source = wholeBundle ? bundlePath : bundlePath + QStringLiteral("/Contents/Info.plist");
        const QString stage = QFileInfo(bundlePath).path() + QStringLiteral("/stage");
        // mkdir rather than mkpath fails if stage already exists, which cannot happen here since
        // bundle() made a fresh case folder.
        QVERIFY(QDir().mkdir(stage));
        const QString destination = stage + QLatin1Char('/') + QFileInfo(source).fileName();

        // While failing is alive, syncing the stage folder fails, as the comment above describes;
        // the check failures() > 0 below shows the copy really tried to sync it.
        const FailingFolderSync failing(stage);
        QVERIFY(failing.isValid());
        // Called in this process, so the failing folder sync applies to it.
        const Refusal refusal = TreeCopy::copy(source, destination);
        QVERIFY(failing.failures() > 0);
        QVERIFY(refusal);
        // The refusal carries the system's text for the I/O error that the failing sync produced.
        QVERIFY2(refusal->contains(QStringLiteral("Input/output error")), qPrintable(*refusal));
        // The listing includes hidden and system entries, so not even a hidden temporary leftover
        // may remain.
        QCOMPARE(QDir(stage).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
        // The source still exists after the refusal.
        QVERIFY(QFileInfo::exists(source));
    }
};

QTEST_GUILESS_MAIN(TestDitto)
#include "test_ditto.moc"
