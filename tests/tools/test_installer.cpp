/*
 * Tests the installer tool, both as a separate process through install() and in process through
 * PackageInstaller::install, against a fresh system root for each case. initTestCase must run
 * first: it builds every package once from a payload folder and SigningFixtures and records their
 * paths in m_packages, which later tests read. For a refusal, a test checks the exit code and
 * message, then compares a snapshot of the root taken before the run with one taken after, so that
 * any change to the target fails. It also checks that no private folder under /tmp outlives the
 * run. m_folder holds every payload, package and root, and m_count keeps their names apart.
 */
#include "tests/support/failingfoldersync.h"
#include "tests/support/filerewriter.h"
#include "tests/support/pagestate.h"
#include "tests/support/privatemounts.h"
#include "tests/support/signingfixtures.h"
#include "tools/signing/packageinstaller.h"
#include "tools/signing/trustsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// `installer -pkg PACKAGE -target /` under a system root: only the maker's signed installer
// package is installed, and only a payload of folders, plain files and links that stay inside.
class TestInstaller : public QObject
{
    Q_OBJECT
public:
    // Each value keys a package path in m_packages; the last three name paths to an existing
    // package or a device rather than packages built for them.
    enum Package {
        Good,
        EntryNamedDotDot,
        EntryWithSlashes,
        DeviceFile,
        Fifo,
        HardLink,
        LinkOutOfTarget,
        LinkChainOutOfTarget,
        AbsoluteLink,
        ApplicationSigner,
        NoMarker,
        OtherTeam,
        OtherAuthority,
        Expired,
        DamagedTrailer,
        ThroughSymbolicLink,
        ThroughLinkedFolder,
        Oversized,
        DeviceNode,
    };
    // Registers the enum with the meta-type system, so QTest::addColumn<Package> and QFETCH can
    // carry it.
    Q_ENUM(Package)
    enum Target { Usual, LinkWhereFolderGoes, FolderWhereFileGoes };
    // Selects how systemRoot shapes the target: Usual keeps the old driver folder,
    // LinkWhereFolderGoes puts a symbolic link where the driver folder goes, and
    // FolderWhereFileGoes puts a folder where the engine file goes.
    Q_ENUM(Target)

private:
    // Parent of all fixtures, payloads, packages and roots; it must be valid before initTestCase
    // builds anything in it.
    QTemporaryDir m_folder;
    std::unique_ptr<SigningFixtures> m_fixtures;
    // Filled in initTestCase; a path is empty only if its builder failed, which the check loop
    // there turns into a failure.
    QHash<Package, QString> m_packages;
    // Incremented by systemRoot and by the marked payloads, so every root and payload gets a name
    // of its own inside m_folder.
    int m_count = 0;

    // Creates the parent folders, writes the content in full and then sets the mode with chmod, so
    // the mode is exactly as given whatever the umask. The && chain stops at the first failing
    // step, and false means the file may be missing or partly written.
    static bool write(const QString &path, const QByteArray &content, mode_t mode = 0644)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
            && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    }

    // Relative to a root, so that the payload and the target use the same path and the installed
    // driver lands on the old one.
    static QString driver() { return QStringLiteral("Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver"); }

    // A payload folder with the engine driver in it.
    QString payload(const QString &name)
    {
        // Builds Info.plist holding "new plist", an engine file with mode 0755, an empty Resources
        // folder and a relative link Resources/current to the engine. An empty string on any
        // failure lets callers test for failure with isEmpty.
        const QString root = m_folder.filePath(name);
        const bool ok = write(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/Info.plist"), "new plist")
            && write(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/MacOS/CorvaneAudioEngine"), "engine", 0755)
            && QDir().mkpath(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/Resources"))
            && QFile::link(QStringLiteral("../MacOS/CorvaneAudioEngine"),
                           root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/Resources/current"));
        return ok ? root : QString();
    }

    // An uncompressed image whose names can be altered in place, signed afterwards.
    QString patchedPackage(const QString &name, const QByteArray &from, const QByteArray &to)
    {
        // Plants a file whose name is `from` under Library, then overwrites those name bytes in
        // the image with `to`. Signing comes last, so the signature covers the altered names and a
        // refusal can only come from reading the image.
        const QString root = payload(name);
        const QString path = m_folder.filePath(name + QStringLiteral(".pkg"));
        if (root.isEmpty() || !write(root + QStringLiteral("/Library/") + QString::fromLatin1(from), "evil")
            || !m_fixtures->makeRawImage(root, path, {QStringLiteral("-noI"), QStringLiteral("-noD"), QStringLiteral("-noF"), QStringLiteral("-noX")}))
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return {};
        QByteArray bytes = file.readAll();
        // Exactly one occurrence is required; otherwise the replacement could alter bytes other
        // than the planted name.
        if (bytes.count(from) != 1)
            return {};
        // Callers pass names of equal length, such as "qq" to "..", so the image keeps its size
        // and every offset stays where it was.
        bytes.replace(from, to);
        // Overwriting from the start without truncating is enough, because the new bytes are
        // exactly as long as the old ones.
        file.seek(0);
        file.write(bytes);
        file.close();
        return m_fixtures->seal(path, m_fixtures->installer()) ? path : QString();
    }

    // Adds an entry described by `definition` through the image tool's -p option, for entry types
    // such as a device or a FIFO that the payload folder does not hold. The package is sealed with
    // the installer identity.
    QString pseudoPackage(const QString &name, const QString &definition)
    {
        const QString root = payload(name);
        const QString path = m_folder.filePath(name + QStringLiteral(".pkg"));
        return !root.isEmpty() && m_fixtures->makeRawImage(root, path, {QStringLiteral("-p"), definition})
                && m_fixtures->seal(path, m_fixtures->installer())
            ? path
            : QString();
    }

    // `extra` runs on the payload folder before packaging, to add or change entries; a false from
    // it yields an empty path. The package is signed with `identity`.
    QString signedPackage(const QString &name, const SigningFixtures::Identity &identity, const std::function<bool(const QString &)> &extra = {})
    {
        const QString root = payload(name);
        const QString path = m_folder.filePath(name + QStringLiteral(".pkg"));
        return !root.isEmpty() && (!extra || extra(root)) && m_fixtures->makePackage(root, path, identity) ? path : QString();
    }

    // A system root that already holds an older driver and an unrelated file, in `parent` or
    // else in the test's folder.
    QString systemRoot(Target kind, const QString &parent = {})
    {
        // With no parent, the third call gives m_folder/root3. A parent such as a small mounted
        // disk puts the root on that file system.
        const QString root = (parent.isEmpty() ? m_folder.path() : parent) + QStringLiteral("/root%1").arg(++m_count);
        const QString hal = root + QStringLiteral("/Library/Audio/Plug-Ins/HAL");
        // The old Info.plist holds "old plist", so a test can tell whether it was replaced;
        // Other.driver is the entry the package never names.
        bool ok = write(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/Info.plist"), "old plist")
            && write(hal + QStringLiteral("/Other.driver/Contents/Info.plist"), "someone else's");
        // Removes the driver folder created just above and puts an absolute link to root/elsewhere
        // in its place, so that writing into the driver would go through the link.
        if (kind == LinkWhereFolderGoes)
            ok = ok && QDir().mkpath(root + QStringLiteral("/elsewhere"))
                && QDir(root + QLatin1Char('/') + driver()).removeRecursively()
                && QFile::link(root + QStringLiteral("/elsewhere"), root + QLatin1Char('/') + driver());
        if (kind == FolderWhereFileGoes)
            ok = ok && QDir().mkpath(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/MacOS/CorvaneAudioEngine"));
        return ok ? root : QString();
    }

    // Every entry below `root` with its type, mode, size and content, to see that nothing changed.
    static QStringList snapshot(const QString &root)
    {
        QStringList lines;
        // Hidden and System are included so that dot-named stage folders and special files also
        // show up in the snapshot.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // lstat describes a link itself rather than what it points to, so retargeting a link
            // changes the line.
            struct stat status = {};
            ::lstat(QFile::encodeName(path).constData(), &status);
            // The mode is written in octal. For example, the old Info.plist gives a line ending in
            // "100644 9" followed by its hash, since "old plist" is 9 bytes long.
            QString line = path.mid(root.size()) + QStringLiteral(" %1 %2").arg(status.st_mode, 0, 8).arg(qint64(status.st_size));
            if (info.isSymLink()) {
                line += QStringLiteral(" -> ") + info.symLinkTarget();
            } else if (info.isFile()) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                // Only plain files get a content hash; folders are compared by mode and size
                // alone.
                line += QStringLiteral(" = ") + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
            }
            lines.append(line);
        }
        // Sorting removes the iterator's order from the comparison, so only real changes make two
        // snapshots differ.
        lines.sort();
        return lines;
    }

    // Other tests may run an installer at the same time; their private folders go within
    // moments, a leaked one never does.
    static bool noPrivateFolderBeyond(const QStringList &before)
    {
        // Folders that were already present may stay or go. Any new one fails the check until it
        // disappears, which QTRY_VERIFY_WITH_TIMEOUT waits up to 20 seconds for.
        for (const QString &folder : privateFolders()) {
            if (!before.contains(folder))
                return false;
        }
        return true;
    }

    static QStringList privateFolders()
    {
        // Lists the top level of /tmp only, matching the private-folder pattern, including hidden
        // and special entries.
        return QDir(QStringLiteral("/tmp")).entryList({QStringLiteral("corvane-private.*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    static bool holdsStage(const QString &root)
    {
        // True when the root's top level holds an entry that matches the stage pattern, so tests
        // can check that staging was cleared.
        return !QDir(root).entryList({QStringLiteral(".corvane-installer.*")}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty();
    }

    ProgramRun::Result install(const QString &package, const QString &root)
    {
        // Runs the tool as its own process, with the fixtures' trust file and the root to use in
        // place of /. "-target /" is the only form it accepts; refusesOtherCalls shows that other
        // forms exit with 2.
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-installer")),
                               {QStringLiteral("--trust"), m_fixtures->trustFile(), QStringLiteral("--system-root"), root,
                                QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("/")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        // Shared leaf options; each broken leaf below adds one flag, so that exactly one check
        // fails for each package.
        const QStringList installer{QStringLiteral("--kind"), QStringLiteral("installer")};
        // An authority that the trust file does not name; it signs the OtherAuthority leaf.
        const SigningFixtures::Identity authority = m_fixtures->makeAuthority(QStringLiteral("other-authority"));

        m_packages = {
            {Good, signedPackage(QStringLiteral("good"), m_fixtures->installer())},
            {EntryNamedDotDot, patchedPackage(QStringLiteral("dotdot"), "qq", "..")},
            {EntryWithSlashes, patchedPackage(QStringLiteral("slashes"), "wxyzw", "/etc/")},
            {DeviceFile, pseudoPackage(QStringLiteral("device"), QStringLiteral("Library/null c 666 0 0 1 3"))},
            {Fifo, pseudoPackage(QStringLiteral("fifo"), QStringLiteral("Library/pipe i 644 0 0 f"))},
            {HardLink, signedPackage(QStringLiteral("hardlink"), m_fixtures->installer(), [](const QString &root) {
                 // A hard link gives Info.plist a second name under Library, so two payload
                 // entries share one inode.
                 return ::link(QFile::encodeName(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/Info.plist")).constData(),
                               QFile::encodeName(root + QStringLiteral("/Library/second-name")).constData()) == 0;
             })},
            {LinkOutOfTarget, signedPackage(QStringLiteral("linkout"), m_fixtures->installer(), [](const QString &root) {
                 return QFile::link(QStringLiteral("../../etc/passwd"), root + QStringLiteral("/Library/escape"));
             })},
            // Read as text, b stays inside; followed through a, it leaves the target.
            {LinkChainOutOfTarget, signedPackage(QStringLiteral("linkchain"), m_fixtures->installer(), [](const QString &root) {
                 // Read as text, a/a/../../etc/passwd reduces to Library/etc/passwd. Followed, a
                 // is Library, a/a is Library again, and the two ".." steps reach the root and
                 // then its parent, so etc/passwd lies outside.
                 return QFile::link(QStringLiteral("."), root + QStringLiteral("/Library/a"))
                     && QFile::link(QStringLiteral("a/a/../../etc/passwd"), root + QStringLiteral("/Library/b"));
             })},
            // A byte more than a package may expand to, in a sparse file that costs no space.
            {Oversized, signedPackage(QStringLiteral("oversized"), m_fixtures->installer(), [](const QString &root) {
                 QFile big(root + QStringLiteral("/Library/big.bin"));
                 // (4 << 30) + 1 is 4294967297, one byte over the 4294967296 that the refusal row
                 // expects in its message.
                 return big.open(QIODevice::WriteOnly) && big.resize((qint64(4) << 30) + 1);
             })},
            {AbsoluteLink, signedPackage(QStringLiteral("absolute"), m_fixtures->installer(), [](const QString &root) {
                 return QFile::link(QStringLiteral("/etc/passwd"), root + QStringLiteral("/Library/passwords"));
             })},
            {ApplicationSigner, signedPackage(QStringLiteral("application"), m_fixtures->application())},
            {NoMarker, signedPackage(QStringLiteral("nomarker"), m_fixtures->makeLeaf(QStringLiteral("nomarker"), installer + QStringList{QStringLiteral("--no-marker")}))},
            {OtherTeam, signedPackage(QStringLiteral("otherteam"),
                                      m_fixtures->makeLeaf(QStringLiteral("otherteam"), installer + QStringList{QStringLiteral("--team"), QStringLiteral("ZZZZZZZZZZ")}))},
            {OtherAuthority, signedPackage(QStringLiteral("foreign"), m_fixtures->makeLeaf(QStringLiteral("foreign"), installer, &authority))},
            {Expired, signedPackage(QStringLiteral("expired"), m_fixtures->makeLeaf(QStringLiteral("expired"), installer + QStringList{QStringLiteral("--expired")}))},
            {DamagedTrailer, signedPackage(QStringLiteral("damaged"), m_fixtures->installer())},
        };
        // Only the packages built above are checked here; the paths inserted below need no
        // builder. The key is printed as a number.
        for (auto it = m_packages.cbegin(); it != m_packages.cend(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(it.key()).arg(m_fixtures->error())));
        QFile damaged(m_packages.value(DamagedTrailer));
        // Cutting the last byte after signing damages the trailer, while the rest of the package
        // stays as signed.
        QVERIFY(damaged.open(QIODevice::ReadWrite) && damaged.resize(damaged.size() - 1));
        m_packages.insert(ThroughSymbolicLink, m_folder.filePath(QStringLiteral("link.pkg")));
        // link.pkg is a symbolic link to the good package, so the package itself is reached
        // through a link.
        QVERIFY(QFile::link(m_packages.value(Good), m_packages.value(ThroughSymbolicLink)));
        // The package's own folder reached through a link: root must not follow it.
        QVERIFY(QFile::link(m_folder.path(), m_folder.filePath(QStringLiteral("linked-folder"))));
        // Reaches the good package by its own file name, through the linked folder created just
        // above.
        m_packages.insert(ThroughLinkedFolder, m_folder.filePath(QStringLiteral("linked-folder/") + QFileInfo(m_packages.value(Good)).fileName()));
        // A device path stands in the place of a package file.
        m_packages.insert(DeviceNode, QStringLiteral("/dev/zero"));
    }

    void installsTheMakersPackage()
    {
        const QString root = systemRoot(Usual);
        // Taken before the run, so that private folders of concurrent runs that already exist are
        // tolerated.
        const QStringList before = privateFolders();
        const ProgramRun::Result result = install(m_packages.value(Good), root);
        QVERIFY2(result.exitCode == 0, result.error.constData());
        // The success line must be the last thing the tool prints.
        QVERIFY(result.output.endsWith("installer: the install was successful\n"));

        const QString installed = root + QLatin1Char('/') + driver();
        QFile plist(installed + QStringLiteral("/Contents/Info.plist"));
        QVERIFY(plist.open(QIODevice::ReadOnly));
        QCOMPARE(plist.readAll(), QByteArray("new plist"));
        struct stat status = {};
        QCOMPARE(::lstat(QFile::encodeName(installed + QStringLiteral("/Contents/MacOS/CorvaneAudioEngine")).constData(), &status), 0);
        // The mode comes from the payload, and the owner is the user running the test, not the
        // package's owner.
        QCOMPARE(status.st_mode & 07777, mode_t(0755));
        QCOMPARE(status.st_uid, ::geteuid());
        // symLinkTarget resolves the relative ../MacOS link to an absolute path, so this checks
        // where the installed link actually points.
        QCOMPARE(QFileInfo(installed + QStringLiteral("/Contents/Resources/current")).symLinkTarget(),
                 installed + QStringLiteral("/Contents/MacOS/CorvaneAudioEngine"));
        // What the package does not name stays.
        QVERIFY(QFile::exists(root + QStringLiteral("/Library/Audio/Plug-Ins/HAL/Other.driver/Contents/Info.plist")));
        // Neither temporary names nor the private copy are left.
        QCOMPARE(QDir(installed + QStringLiteral("/Contents")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Info.plist"), QStringLiteral("MacOS"), QStringLiteral("Resources")}));
        QTRY_VERIFY_WITH_TIMEOUT(noPrivateFolderBeyond(before), 20000);
    }

    // What the install replaces is gone once it is through: a power cut after that must not
    // leave half-written files in its place.
    void installsOnlyWhatIsOnDisk()
    {
        const QString root = systemRoot(Usual);
        // Skipped when PageState cannot see page state on the root's file system; the reason it
        // gives is reported.
        if (const QString why = PageState::whyUnseen(root); !why.isEmpty())
            QSKIP(qPrintable(why));
        const ProgramRun::Result result = install(m_packages.value(Good), root);
        QVERIFY2(result.exitCode == 0, result.error.constData());
        const QString installed = root + QLatin1Char('/') + driver();
        QVERIFY(QFile::exists(installed + QStringLiteral("/Contents/MacOS/CorvaneAudioEngine")));
        // No installed file may still have dirty pages once install returns.
        QCOMPARE(PageState::filesWithDirtyPages(installed), QStringList());
    }

    // The package is rewritten in place while its payload is being extracted, by a writer that
    // opens it only then, or by one that has held it open for writing from before: the bytes
    // written are never installed. A writer that opens it stops the extraction, and when its
    // open returns, nothing of the extraction is left; a package that was open for writing from
    // the start is read from a private copy, whose bytes are installed.
    void neverInstallsBytesWrittenAfterTheCheck_data()
    {
        QTest::addColumn<bool>("openedBefore");
        QTest::newRow("writer opens the package during the extraction") << false;
        QTest::newRow("writer held the package open from before") << true;
    }
    void neverInstallsBytesWrittenAfterTheCheck()
    {
        QFETCH(bool, openedBefore);
        // Same length, so the rewrite overwrites bytes in place and the package's size and layout
        // stay the same.
        const QByteArray original = "verified content, byte for byte", planted = "planted content, byte for byte!";
        QCOMPARE(original.size(), planted.size());
        // Numbered from m_count, so both data rows build their own payload and package.
        const QString content = payload(QStringLiteral("marked%1").arg(++m_count));
        QVERIFY(!content.isEmpty() && write(content + QStringLiteral("/Library/marker.txt"), original));
        // Stored uncompressed, so that the file's bytes stand in the package as they are.
        const QString package = m_folder.filePath(QStringLiteral("marked%1.pkg").arg(m_count));
        QVERIFY(m_fixtures->makeRawImage(content, package, {QStringLiteral("-noI"), QStringLiteral("-noD"), QStringLiteral("-noF"), QStringLiteral("-noX")}));
        // Signed after the image is built, so the signature covers the original bytes that are
        // rewritten later.
        QVERIFY(m_fixtures->seal(package, m_fixtures->installer()));
        QFile packageFile(package);
        QVERIFY(packageFile.open(QIODevice::ReadOnly));
        // Offset of the marker's bytes in the image. It must be found and not at the start, so
        // that the rewrite hits file content.
        const qint64 offset = packageFile.readAll().indexOf(original);
        packageFile.close();
        QVERIFY(offset > 0);

        const QString root = systemRoot(Usual);
        QVERIFY(!root.isEmpty());
        // Taken before the install, for the refusal branch, which must leave the root unchanged.
        const QStringList before = snapshot(root);
        const Checked<TrustSettings> trust = TrustSettings::load(m_fixtures->trustFile());
        QVERIFY2(trust, qPrintable(trust.error()));

        // openedBefore selects whether the writer holds the package open from construction or
        // opens it only when rewrite runs.
        FileRewriter rewriter(package, offset, planted, openedBefore);
        QVERIFY(rewriter.isValid());
        // Set inside the rewriter's callback and read only after finish().
        std::atomic<bool> stageLeftWhenOpened = false;
        // The callback passed to install triggers the rewrite while the payload is being
        // extracted; the inner lambda records whether a stage exists at the moment the writer's
        // open returns.
        const Refusal refusal = PackageInstaller::install(package, root, trust.value(), [&] {
            rewriter.rewrite([&] { stageLeftWhenOpened = holdsStage(root); });
        });
        // The rewriter must finish without error before the install's result is judged.
        QVERIFY(rewriter.finish());

        if (!openedBefore) {
            QVERIFY(refusal);
            QVERIFY2(refusal->contains(QStringLiteral("the file was opened for writing while it was being read")), qPrintable(*refusal));
            QVERIFY(!stageLeftWhenOpened);
            QCOMPARE(snapshot(root), before);
            return;
        }
        // A package held open from the start succeeds and installs the verified bytes, not the
        // planted ones.
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        QFile installed(root + QStringLiteral("/Library/marker.txt"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), original);
        // Stage cleanup is checked on success too.
        QVERIFY(!holdsStage(root));
    }

    void refuses_data()
    {
        QTest::addColumn<Package>("package");
        QTest::addColumn<Target>("target");
        QTest::addColumn<QString>("reason");
        // Shared by three rows; the check is a substring match, so the certificate details that
        // follow are not compared.
        const QString notTheMakers = QStringLiteral("the package is not signed with Developer ID Installer: ");
        QTest::newRow("entry named ..") << EntryNamedDotDot << Usual << "the image cannot be read";
        QTest::newRow("entry with an absolute path") << EntryWithSlashes << Usual << "the image cannot be read";
        // Only root can extract a device file; others already fail at the extraction.
        QTest::newRow("device file") << DeviceFile << Usual
                                     << (ProgramRun::canSwitchUser() ? QStringLiteral("Library/null is a device file") : QStringLiteral("Library/null"));
        QTest::newRow("fifo") << Fifo << Usual << "Library/pipe is a FIFO";
        QTest::newRow("hard link") << HardLink << Usual << "is a hard link";
        QTest::newRow("link out of the target") << LinkOutOfTarget << Usual << "the link Library/escape points outside the target";
        QTest::newRow("link chain out of the target") << LinkChainOutOfTarget << Usual << "the link Library/b points outside the target";
        // 4294967296 is 4 << 30, one byte less than the Oversized package expands to.
        QTest::newRow("payload beyond the size bound") << Oversized << Usual
                                                       << "bytes, more than the 4294967296 a package may hold";
        QTest::newRow("absolute link") << AbsoluteLink << Usual << "the link Library/passwords points to an absolute path";
        QTest::newRow("application certificate") << ApplicationSigner << Usual << notTheMakers;
        QTest::newRow("no installer marker") << NoMarker << Usual << notTheMakers;
        QTest::newRow("another team") << OtherTeam << Usual << notTheMakers;
        QTest::newRow("another authority") << OtherAuthority << Usual << "the signing certificate is not trusted";
        QTest::newRow("expired certificate") << Expired << Usual << "certificate has expired";
        QTest::newRow("damaged trailer") << DamagedTrailer << Usual << "the signature trailer is missing or damaged";
        QTest::newRow("package through a link") << ThroughSymbolicLink << Usual << "is a symbolic link";
        QTest::newRow("package in a linked folder") << ThroughLinkedFolder << Usual << "a folder on its path is a symbolic link";
        QTest::newRow("device node") << DeviceNode << Usual << "/dev/zero is not a regular file";
        // Both target rows use the good package, so the refusal can only come from the target's
        // shape.
        QTest::newRow("link in the target") << Good << LinkWhereFolderGoes << "CorvaneAudioEngine.driver in the target is a symbolic link";
        QTest::newRow("folder in the target") << Good << FolderWhereFileGoes << "MacOS/CorvaneAudioEngine in the target is a folder";
    }
    void refuses()
    {
        QFETCH(Package, package);
        QFETCH(Target, target);
        QFETCH(QString, reason);
        const QString root = systemRoot(target);
        QVERIFY(!root.isEmpty());
        const QStringList before = snapshot(root);
        const QStringList foldersBefore = privateFolders();
        const ProgramRun::Result result = install(m_packages.value(package), root);
        // Refusals exit with 1; malformed calls exit with 2.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.startsWith("installer: "), result.error.constData());
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
        // The whole refusal fits in one line on standard error.
        QCOMPARE(result.error.count('\n'), 1);
        // The root's snapshot after the refusal must match the one taken before.
        QCOMPARE(snapshot(root), before);
        QTRY_VERIFY_WITH_TIMEOUT(noPrivateFolderBeyond(foldersBefore), 20000);
    }

    // The target's file system fills up while the payload is being written: an unsquashfs bound
    // over the real one fills it up to 256 KiB, after the free-space check passed, just before it
    // extracts. The driver's small files fit, the last, larger entry does not. The target is as
    // it was, and nothing is left of the attempt.
    void aFullDiskPartWayLeavesTheTargetAsItWas()
    {
        // Needs private mounts for tmpfs and the bind mount; otherwise the test is skipped with
        // the reason given.
        if (const std::optional<QString> reason = noPrivateMounts())
            QSKIP(qPrintable(*reason));
        // A 1 MiB entry sorts after the driver's files, so it is written last, once the space has
        // run out.
        const QString package = signedPackage(QStringLiteral("filling"), m_fixtures->installer(), [](const QString &root) {
            // Not zeros: unsquashfs would leave those as a hole that takes no space.
            return write(root + QStringLiteral("/Library/zzz-large.bin"), QByteArray(1 << 20, 'x'));
        });
        QVERIFY2(!package.isEmpty(), qPrintable(m_fixtures->error()));

        // Room for the 64 MiB the check keeps free and the payload, and little more.
        const QString disk = m_folder.filePath(QStringLiteral("small-disk"));
        QVERIFY(QDir().mkpath(disk));
        // 72 MiB is the 64 MiB the check keeps free plus 8 MiB, room for the payload, so the
        // free-space check passes.
        const ScopedMount tmpfs(QStringLiteral("corvane-small-disk"), disk, "tmpfs", 0, "size=72m,mode=0755");
        QVERIFY2(tmpfs.error().isEmpty(), qPrintable(tmpfs.error()));
        const QString root = systemRoot(Usual, disk);
        QVERIFY(!root.isEmpty());

        const QString realUnsquashfs = m_folder.filePath(QStringLiteral("real-unsquashfs"));
        // The copy is needed because the bind mount below hides /usr/bin/unsquashfs, and the
        // script must still run the real tool.
        QVERIFY(QFile::exists(realUnsquashfs) || QFile::copy(QStringLiteral("/usr/bin/unsquashfs"), realUnsquashfs));
        const QString filling = m_folder.filePath(QStringLiteral("filling-unsquashfs"));
        // Only a call with " -dest " among its arguments fills the disk from /dev/zero, then
        // shrinks the filler by 256 KiB, so 256 KiB stay free. Every call then execs the real tool
        // with the same arguments, so its exit status is the one the installer sees.
        QVERIFY(write(filling,
                      QStringLiteral("#!/bin/sh\n"
                                     "case \" $* \" in *\" -dest \"*)\n"
                                     "  cat /dev/zero > '%1/filler' 2>/dev/null\n"
                                     "  truncate -s -256K '%1/filler' ;;\n"
                                     "esac\n"
                                     "exec '%2' \"$@\"\n")
                          .arg(disk, realUnsquashfs)
                          .toUtf8(),
                      0755));
        const QStringList before = snapshot(root);
        const QStringList foldersBefore = privateFolders();
        ProgramRun::Result result;
        {
            // Kept in its own block, so that the hook's lifetime ends right after the install.
            const ScopedMount hook(filling, QStringLiteral("/usr/bin/unsquashfs"), nullptr, MS_BIND);
            QVERIFY2(hook.error().isEmpty(), qPrintable(hook.error()));
            result = install(package, root);
        }
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.startsWith("installer: "), result.error.constData());
        // Refused for the full disk, not by the check before it.
        QVERIFY2(result.error.contains("No space left on device"), result.error.constData());
        // A non-empty filler shows that the hook ran and filled the disk.
        QVERIFY(QFileInfo(disk + QStringLiteral("/filler")).size() > 0);
        QCOMPARE(snapshot(root), before);
        QTRY_VERIFY_WITH_TIMEOUT(noPrivateFolderBeyond(foldersBefore), 20000);
    }

    // A move into place fails after others went through (the link's place in the target is a
    // mount point, which no rename can replace): the moves before it are taken back.
    void aFailedMoveTakesBackTheMovesBeforeIt()
    {
        if (const std::optional<QString> reason = noPrivateMounts())
            QSKIP(qPrintable(*reason));
        const QString root = systemRoot(Usual);
        QVERIFY(!root.isEmpty());
        // Sorted, the payload's Contents holds Info.plist (replaced), MacOS (new) and then
        // Resources/current, which is where the move fails.
        const QString busy = root + QLatin1Char('/') + driver() + QStringLiteral("/Contents/Resources/current");
        const QString mounted = m_folder.filePath(QStringLiteral("mounted-file"));
        // write creates Resources in the old driver as well, so the link's place holds a plain
        // file that can be mounted over.
        QVERIFY(write(busy, "old current") && write(mounted, "mounted over it"));
        const ScopedMount mount(mounted, busy, nullptr, MS_BIND);
        QVERIFY2(mount.error().isEmpty(), qPrintable(mount.error()));
        // Taken after mounting, so the snapshot records the mounted file's stat and content at
        // that path.
        const QStringList before = snapshot(root);

        const ProgramRun::Result result = install(m_packages.value(Good), root);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.contains("Contents/Resources/current cannot be installed: "), result.error.constData());
        // The earlier moves are undone: Info.plist holds "old plist" again, and the new MacOS
        // folder is gone.
        QCOMPARE(snapshot(root), before);
    }

    // Everything is moved into place, but a folder that now names the new entries cannot be
    // synced: after a power cut it may name the old ones, or none. The install is refused and
    // the moves are taken back, so the target is as it was.
    void aTargetFolderThatCannotBeSyncedKeepsWhatItHad()
    {
        const QString root = systemRoot(Usual);
        QVERIFY(!root.isEmpty());
        const QStringList before = snapshot(root);
        const Checked<TrustSettings> trust = TrustSettings::load(m_fixtures->trustFile());
        QVERIFY2(trust, qPrintable(trust.error()));

        // Syncs of the driver's Contents folder fail, and failures() counts them; Contents is the
        // folder the moves change.
        const FailingFolderSync failing(root + QLatin1Char('/') + driver() + QStringLiteral("/Contents"));
        QVERIFY(failing.isValid());
        // Runs in process with no callback, so the failing sync applies to this install.
        const Refusal refusal = PackageInstaller::install(m_packages.value(Good), root, trust.value());
        // At least one sync must have failed, or the refusal would have some other cause.
        QVERIFY(failing.failures() > 0);
        QVERIFY(refusal);
        QVERIFY2(refusal->contains(QStringLiteral("Input/output error")), qPrintable(*refusal));
        QCOMPARE(snapshot(root), before);
        // No stage may be left in the root after the moves are taken back.
        QVERIFY(!holdsStage(root));
    }

    void refusesOtherCalls_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // No -target at all.
        QTest::newRow("no target") << QStringList{QStringLiteral("-pkg"), QStringLiteral("x.pkg")};
        QTest::newRow("relative target") << QStringList{QStringLiteral("-pkg"), QStringLiteral("x.pkg"), QStringLiteral("-target"), QStringLiteral("root")};
        // -volinfo is an option the tool does not take.
        QTest::newRow("other option") << QStringList{QStringLiteral("-pkg"), QStringLiteral("x.pkg"), QStringLiteral("-volinfo"), QStringLiteral("/")};
    }
    void refusesOtherCalls()
    {
        QFETCH(QStringList, arguments);
        const ProgramRun::Result result = ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-installer")),
                                                          QStringList{QStringLiteral("--trust"), m_fixtures->trustFile()} + arguments);
        // 2 marks a call the tool does not accept, unlike the 1 used for refusals.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.error.startsWith("installer: "), result.error.constData());
    }
};

// Builds a main function that runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestInstaller)
#include "test_installer.moc"
