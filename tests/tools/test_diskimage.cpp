/*
 * Drives the corvane-hdiutil tool, and the in-process DiskImage::attach and detach, against signed
 * disk images that are all built once in initTestCase. initTestCase signs an app bundle, turns it
 * into the images named by Image (damaging two of them after signing), and keeps their paths in
 * m_images. Each test then picks one of those images and a mount point made by mountPointFor or by
 * hand. Calls to the tool go through hdiutil(), which passes the fixtures' trust file and runs as
 * user(), so everything that user must reach is kept readable. m_count numbers every fresh mount
 * point and content folder, so separate tests and data rows never reuse a path.
 */
#include "tests/support/filerewriter.h"
#include "tests/support/signingfixtures.h"
#include "tests/support/treelisting.h"
#include "tools/signing/diskimage.h"
#include "tools/signing/trustsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// `hdiutil attach` and `detach`: a verified image extracted read-only at a folder of the
// caller's, and removed again. As root (CI) the tool runs as "nobody", so that read-only means
// something for its owner; as any other user it runs as that user.
class TestDiskImage : public QObject
{
    Q_OBJECT
public:
    // Kinds of image made in initTestCase. Each value also names its file, image<N>.dmg with N the
    // enum value, so Good is image0.dmg and HoldsMarker is image6.dmg.
    enum Image { Good, Unsigned, CutTrailer, ChangedPayload, ForeignSigner, WithFifo, HoldsMarker };
    // Q_ENUM registers the type with Qt's meta-object system, which lets
    // refusesBadImagesAndMountPoints_data use it as a column type.
    Q_ENUM(Image)
    enum MountPoint { EmptyOwnFolder, NotEmpty, Missing, IsLink, OfAnotherUser };
    Q_ENUM(MountPoint)

private:
    // Root of every file these tests make, including the mounts; QTemporaryDir removes it with
    // everything in it when the test object goes away.
    QTemporaryDir m_folder;
    // Created in initTestCase once the folder exists, since it is built on the folder's path; it
    // supplies the trust file and signing identities that all tests share.
    std::unique_ptr<SigningFixtures> m_fixtures;
    // Folder holding the signed app bundle that every image is made from.
    QString m_content;
    QHash<Image, QString> m_images;
    // Shared by mountPointFor and neverExtractsBytesWrittenAfterTheCheck. Each use pre-increments
    // it, so the first mount point is mounts/mount1 and no two calls get the same name.
    int m_count = 0;

    static ProgramRun::User user()
    {
        // Only root can switch user, so under root the tool runs as Nobody and its read-only bits
        // really bind it; anyone else runs the tool as themselves.
        return ProgramRun::canSwitchUser() ? ProgramRun::User::Nobody : ProgramRun::User::Self;
    }

    // An empty private folder that the tool's user owns.
    static bool makeOwnedFolder(const QString &path)
    {
        // mkpath also returns true for a folder that already exists, so only the chmod to 0700
        // makes the folder private; a failure of either step gives false.
        if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
            return false;
        // Only when the tool switches user is the folder handed to uid and gid 65534; otherwise
        // the test's own user, who runs the tool, already owns it.
        return !ProgramRun::canSwitchUser() || ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
    }

    // Runs corvane-hdiutil as the user from user(), with the fixtures' trust file placed before
    // the caller's arguments.
    ProgramRun::Result hdiutil(const QStringList &arguments)
    {
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-hdiutil")),
                               QStringList{QStringLiteral("--trust"), m_fixtures->trustFile()} + arguments, user());
    }

    // The attach call that every tool-level test uses: read-only, with -nobrowse, -noautoopen,
    // -plist and an explicit mount point. refusesOtherCalls shows that dropping -readonly or
    // -mountpoint gets the call turned down.
    ProgramRun::Result attach(const QString &image, const QString &mountPoint)
    {
        return hdiutil({QStringLiteral("attach"), image, QStringLiteral("-readonly"), QStringLiteral("-nobrowse"), QStringLiteral("-noautoopen"),
                        QStringLiteral("-mountpoint"), mountPoint, QStringLiteral("-plist")});
    }

    // Corrupts a file in place. A non-zero byTruncating cuts that many bytes off the end and from
    // is ignored; with zero, the byte at from has its lowest bit flipped, so 0x41 becomes 0x40.
    // Returns false if the file cannot be opened or any step fails.
    static bool damage(const QString &path, qint64 from, qint64 byTruncating)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        if (byTruncating)
            return file.resize(file.size() - byTruncating);
        char c = 0;
        // The second seek is needed because getChar left the position one byte past from; without
        // it the flipped byte would be written over the following byte.
        return file.seek(from) && file.getChar(&c) && file.seek(from) && file.putChar(char(c ^ 1));
    }

    // Makes a fresh mount point of the given kind under mounts/ and returns its path. It returns
    // an empty string if setting it up failed, which callers check for.
    QString mountPointFor(MountPoint kind)
    {
        const QString path = m_folder.filePath(QStringLiteral("mounts/mount%1").arg(++m_count));
        switch (kind) {
        case EmptyOwnFolder:
            return makeOwnedFolder(path) ? path : QString();
        case NotEmpty: {
            if (!makeOwnedFolder(path))
                return {};
            QFile file(path + QStringLiteral("/notes.txt"));
            return file.open(QIODevice::WriteOnly) && file.write("mine") == 4 ? path : QString();
        }
        case Missing:
            // Nothing is created here: the path names a folder that does not exist.
            return path;
        case IsLink:
            // The real folder is made at <path>-real and path itself becomes a symbolic link to
            // it. The link's target is a proper private folder, so only the link makes this mount
            // point wrong.
            return makeOwnedFolder(path + QStringLiteral("-real")) && QFile::link(path + QStringLiteral("-real"), path) ? path : QString();
        case OfAnotherUser: // root's, since the tool runs as nobody
            // Made without chmod or chown, so it keeps the test process's owner and default mode.
            return QDir().mkpath(path) ? path : QString();
        }
        // Reached only for a value outside the enum.
        return {};
    }


private Q_SLOTS:
    // Runs once before the tests and builds the fixtures, the signed bundle and every image. If it
    // fails, QTest skips the whole class, since no test can work without the images.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // The tool's user must reach the fixtures.
        QCOMPARE(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        QVERIFY(QDir().mkpath(m_folder.filePath(QStringLiteral("mounts"))));

        m_content = m_folder.filePath(QStringLiteral("content"));
        // The bundle is written and signed as the trusted application identity, so a Good image
        // made from it verifies under the trust file.
        QVERIFY(m_fixtures->writeBundle(m_content + QStringLiteral("/Corvane Vestra.app")));
        QVERIFY(m_fixtures->signBundle(m_content + QStringLiteral("/Corvane Vestra.app"), QStringLiteral("com.corvane.vestra"),
                                       m_fixtures->application()));
        // A set-user-ID bit in the image must not survive the attach.
        QCOMPARE(::chmod(QFile::encodeName(m_content + QStringLiteral("/Corvane Vestra.app/Contents/Resources/sound.bin")).constData(), 04644), 0);

        // A second authority, and an application leaf issued by it. The image signed with this
        // leaf has a well-formed signature, but the row for it expects the refusal that its
        // certificate is not trusted.
        const SigningFixtures::Identity foreignAuthority = m_fixtures->makeAuthority(QStringLiteral("foreign-authority"));
        const SigningFixtures::Identity foreign =
            m_fixtures->makeLeaf(QStringLiteral("foreign"), {QStringLiteral("--kind"), QStringLiteral("application")}, &foreignAuthority);
        const auto image = [&](Image kind) { return m_folder.filePath(QStringLiteral("image%1.dmg").arg(int(kind))); };
        // Three identical signed images. Two of them are damaged afterwards, so the only
        // difference from Good is the damage.
        for (Image kind : {Good, CutTrailer, ChangedPayload})
            QVERIFY(m_fixtures->makeImage(m_content, image(kind), m_fixtures->application()));
        // Cuts the last 40 bytes off one copy and flips the lowest bit of byte 300 in the other.
        // The data rows expect the first to fail on its trailer and the second on its signed
        // content.
        QVERIFY(damage(image(CutTrailer), 0, 40));
        QVERIFY(damage(image(ChangedPayload), 300, 0));
        // Made but never sealed, so it carries no signature at all.
        QVERIFY(m_fixtures->makeRawImage(m_content, image(Unsigned)));
        QVERIFY(m_fixtures->makeImage(m_content, image(ForeignSigner), foreign));
        // The FIFO and marker images are sealed with the trusted identity, so their signatures
        // pass and only their content can make the attach refuse.
        QVERIFY(m_fixtures->makeRawImage(m_content, image(WithFifo), {QStringLiteral("-p"), QStringLiteral("pipe i 644 0 0 f")}));
        QVERIFY(m_fixtures->seal(image(WithFifo), m_fixtures->application()));
        QVERIFY(m_fixtures->makeRawImage(m_content, image(HoldsMarker), {QStringLiteral("-p"), QStringLiteral(".corvane-attached f 444 0 0 echo mine")}));
        QVERIFY(m_fixtures->seal(image(HoldsMarker), m_fixtures->application()));
        for (Image kind : {Good, Unsigned, CutTrailer, ChangedPayload, ForeignSigner, WithFifo, HoldsMarker})
            m_images.insert(kind, image(kind));
        // Catches any error that a fixture call above may have recorded without failing its own
        // return value.
        QVERIFY2(m_fixtures->error().isEmpty(), qPrintable(m_fixtures->error()));
    }

    void attachesReadOnlyAndDetachesCompletely()
    {
        const QString mountPoint = mountPointFor(EmptyOwnFolder);
        const ProgramRun::Result attached = attach(m_images.value(Good), mountPoint);
        QVERIFY2(attached.exitCode == 0, attached.error.constData());
        // The -plist output must name the mount point in exactly this tab-indented form, so any
        // change to the tool's plist layout breaks this check.
        QVERIFY(attached.output.contains("<key>mount-point</key>\n\t\t\t<string>" + QFile::encodeName(mountPoint) + "</string>"));

        const QString app = mountPoint + QStringLiteral("/Corvane Vestra.app");
        // The extracted bundle must still pass a deep, strict verification against the same trust
        // file.
        const ProgramRun::Result verified = ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-codesign")),
                                                            {QStringLiteral("--trust"), m_fixtures->trustFile(), QStringLiteral("--verify"),
                                                             QStringLiteral("--deep"), QStringLiteral("--strict"), app});
        QVERIFY2(verified.exitCode == 0, verified.error.constData());

        // No entry can be written, none runs with its owner's rights, and the folder keeps
        // its privacy.
        struct stat status = {};
        QCOMPARE(::lstat(QFile::encodeName(mountPoint).constData(), &status), 0);
        // The mount point itself ends at 0500: read and search for the owner only, no write, and
        // nothing for group or others.
        QCOMPARE(status.st_mode & 07777, mode_t(0500));
        for (const QString &entry : TreeListing::entriesBelow(mountPoint)) {
            QCOMPARE(::lstat(QFile::encodeName(mountPoint + QLatin1Char('/') + entry).constData(), &status), 0);
            // Symbolic links are skipped because their own mode bits are not checked. Every other
            // entry must lack all write bits and both set-ID bits, including sound.bin, which was
            // given 04644 in initTestCase.
            if (!S_ISLNK(status.st_mode))
                QVERIFY2((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH | S_ISUID | S_ISGID)) == 0, qPrintable(entry));
        }
        // Writing fails for the owner too.
        const QString script = QStringLiteral("echo x >> '%1/Contents/Info.plist' || exit 3; touch '%1/new' || exit 4; exit 0").arg(app);
        // Runs as user(), the owner of the mount point, so this shows that even the owner cannot
        // write.
        const ProgramRun::Result write = ProgramRun::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, user());
        QCOMPARE(write.exitCode, 3);
        // Creating a new file is checked on its own, because the script above stops before it
        // reaches its touch.
        const ProgramRun::Result create = ProgramRun::run(QStringLiteral("/bin/sh"),
                                                          {QStringLiteral("-c"), QStringLiteral("touch '%1/new'").arg(app)}, user());
        QVERIFY(create.exitCode != 0);
        // Whoever installs from the image (root) reads it.
        if (ProgramRun::canSwitchUser()) {
            QFile info(app + QStringLiteral("/Contents/Info.plist"));
            QVERIFY(info.open(QIODevice::ReadOnly));
            QCOMPARE(info.readAll(), QByteArray("<plist version=\"1.0\"><dict/></plist>\n"));
        }

        // After detach the mount point must be empty but still exist, because rmdir succeeds only
        // on an existing, empty folder.
        const ProgramRun::Result detached = hdiutil({QStringLiteral("detach"), mountPoint});
        QVERIFY2(detached.exitCode == 0, detached.error.constData());
        QCOMPARE(TreeListing::entriesBelow(mountPoint), QStringList());
        QVERIFY(QDir().rmdir(mountPoint));
    }

    // The image is replaced by an unsigned one right after its check: what is extracted is
    // still the image that was checked.
    void extractsTheBytesItVerified()
    {
        // A private copy of Good, so that swapping it does not disturb the image the other tests
        // use.
        const QString image = m_folder.filePath(QStringLiteral("swapped.dmg"));
        QVERIFY(QFile::copy(m_images.value(Good), image));
        const QString otherContent = m_folder.filePath(QStringLiteral("other-content"));
        QVERIFY(QDir().mkpath(otherContent));
        QFile planted(otherContent + QStringLiteral("/planted.txt"));
        QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write("unsigned") == 8);
        planted.close();
        const QString other = m_folder.filePath(QStringLiteral("other.dmg"));
        // An unsigned image whose content differs from the good one by planted.txt. Finding that
        // file after the attach would show that the swapped bytes were extracted.
        QVERIFY(m_fixtures->makeRawImage(otherContent, other));

        // Made by hand rather than by mountPointFor, because DiskImage::attach runs in this
        // process and therefore as the test's own user.
        const QString mountPoint = m_folder.filePath(QStringLiteral("mounts/in-process"));
        QVERIFY(QDir().mkpath(mountPoint));
        QCOMPARE(::chmod(QFile::encodeName(mountPoint).constData(), 0700), 0);
        const Checked<TrustSettings> trust = TrustSettings::load(m_fixtures->trustFile());
        QVERIFY2(trust, qPrintable(trust.error()));
        bool swapped = false;
        // The callback runs inside attach, right after the check as the comment above says. It
        // replaces the file by remove and copy, so the path now names a different file.
        const Refusal refusal = DiskImage::attach(image, mountPoint, trust.value(), [&] {
            swapped = QFile::remove(image) && QFile::copy(other, image);
        });
        // Shows the callback actually ran; without this, the checks below could pass with no swap
        // at all.
        QVERIFY(swapped);
        // The attach must succeed. When it does not, the refusal's text becomes the failure
        // message.
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        QVERIFY(QFileInfo(mountPoint + QStringLiteral("/Corvane Vestra.app/Contents/Info.plist")).isFile());
        QVERIFY(!QFileInfo::exists(mountPoint + QStringLiteral("/planted.txt")));
        // detach also answers with a Refusal, which is empty on success.
        QVERIFY(!DiskImage::detach(mountPoint));
    }

    // The image is rewritten in place right after its check, by a writer that opens it only
    // then, or by one that has held it open for writing from before: the bytes written are never
    // extracted. The attach refuses, or extracts the bytes it verified; an image that was open
    // for writing from the start is read from a private copy, so that one is never refused.
    void neverExtractsBytesWrittenAfterTheCheck_data()
    {
        QTest::addColumn<bool>("openedBefore");
        QTest::addColumn<bool>("mayRefuse");
        QTest::newRow("writer opens the image after the check") << false << true;
        QTest::newRow("writer held the image open from before") << true << false;
    }
    void neverExtractsBytesWrittenAfterTheCheck()
    {
        QFETCH(bool, openedBefore);
        QFETCH(bool, mayRefuse);
        // Both strings are 31 bytes, as the next line checks, so the planted text overwrites the
        // original byte for byte at the same offset without shifting anything else in the image.
        const QByteArray original = "verified content, byte for byte", planted = "planted content, byte for byte!";
        QCOMPARE(original.size(), planted.size());
        // Pre-incrementing m_count gives each data row its own content folder, image and mount
        // point.
        const QString content = m_folder.filePath(QStringLiteral("marked-content%1").arg(++m_count));
        QVERIFY(QDir().mkpath(content));
        QFile marker(content + QStringLiteral("/marker.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write(original) == original.size());
        marker.close();
        // Stored uncompressed, so that the file's bytes stand in the image as they are.
        const QString image = m_folder.filePath(QStringLiteral("marked%1.dmg").arg(m_count));
        QVERIFY(m_fixtures->makeRawImage(content, image, {QStringLiteral("-noI"), QStringLiteral("-noD"), QStringLiteral("-noF")}));
        QVERIFY(m_fixtures->seal(image, m_fixtures->application()));
        QFile imageFile(image);
        QVERIFY(imageFile.open(QIODevice::ReadOnly));
        // indexOf gives -1 when the text is absent, so the check offset > 0 shows the marker's
        // bytes stand unchanged in the image file. Only then can the rewriter overwrite them.
        const qint64 offset = imageFile.readAll().indexOf(original);
        imageFile.close();
        QVERIFY(offset > 0);

        const QString mountPoint = m_folder.filePath(QStringLiteral("mounts/rewritten%1").arg(m_count));
        QVERIFY(QDir().mkpath(mountPoint));
        QCOMPARE(::chmod(QFile::encodeName(mountPoint).constData(), 0700), 0);
        const Checked<TrustSettings> trust = TrustSettings::load(m_fixtures->trustFile());
        QVERIFY2(trust, qPrintable(trust.error()));

        // The rewriter is set up before the attach. With openedBefore it already holds the image
        // open for writing; otherwise it opens the image only when rewrite runs.
        FileRewriter rewriter(image, offset, planted, openedBefore);
        QVERIFY(rewriter.isValid());
        // rewrite runs from the attach callback, right after the check; finish is verified only
        // once attach has returned.
        const Refusal refusal = DiskImage::attach(image, mountPoint, trust.value(), [&] { rewriter.rewrite(); });
        QVERIFY(rewriter.finish());

        // A refusal is allowed only in the row where the writer opens the image late. It must then
        // name the write during reading and leave the mount point empty.
        if (refusal) {
            QVERIFY2(mayRefuse, qPrintable(*refusal));
            QVERIFY2(refusal->contains(QStringLiteral("the file was opened for writing while it was being read")), qPrintable(*refusal));
            QCOMPARE(TreeListing::entriesBelow(mountPoint), QStringList());
            return;
        }
        QFile extracted(mountPoint + QStringLiteral("/marker.txt"));
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        // Otherwise the extracted marker must hold the original text, not the planted one.
        QCOMPARE(extracted.readAll(), original);
        extracted.close();
        QVERIFY(!DiskImage::detach(mountPoint));
    }

    void refusesBadImagesAndMountPoints_data()
    {
        QTest::addColumn<Image>("image");
        QTest::addColumn<MountPoint>("mountPoint");
        QTest::addColumn<QString>("reason");
        // Each row pairs one fault with an otherwise good setup: a bad image with an empty own
        // folder, or the Good image with a bad mount point. That way the reason checked can only
        // come from the fault.
        QTest::newRow("unsigned image") << Unsigned << EmptyOwnFolder << "the signature trailer is missing or damaged";
        QTest::newRow("trailer cut") << CutTrailer << EmptyOwnFolder << "the signature trailer is missing or damaged";
        QTest::newRow("payload changed") << ChangedPayload << EmptyOwnFolder << "the signature does not match the signed content";
        QTest::newRow("signed under another anchor") << ForeignSigner << EmptyOwnFolder << "the signing certificate is not trusted";
        QTest::newRow("image with a FIFO") << WithFifo << EmptyOwnFolder << "pipe, which is neither a folder, a file nor a link";
        QTest::newRow("image holding the attach marker") << HoldsMarker << EmptyOwnFolder << "holds the reserved name .corvane-attached";
        QTest::newRow("mount point not empty") << Good << NotEmpty << "is not empty";
        // The Missing row expects the system's error text for a path that does not exist.
        QTest::newRow("mount point missing") << Good << Missing << "No such file or directory";
        QTest::newRow("mount point is a link") << Good << IsLink << "must be a folder of the caller's";
        QTest::newRow("mount point of another user") << Good << OfAnotherUser << "must be a folder of the caller's";
    }
    void refusesBadImagesAndMountPoints()
    {
        QFETCH(Image, image);
        QFETCH(MountPoint, mountPoint);
        QFETCH(QString, reason);
        // An OfAnotherUser folder differs in owner only when the tool runs as another user, which
        // needs root.
        if (mountPoint == OfAnotherUser && !ProgramRun::canSwitchUser())
            QSKIP("A folder of another user can only be made by root; CI runs as root.");
        const QString path = mountPointFor(mountPoint);
        QVERIFY(!path.isEmpty());
        // The Missing path is not a folder, so it starts with no listing, and the final comparison
        // is skipped for it.
        const QStringList before = QFileInfo(path).isDir() ? TreeListing::entriesBelow(path) : QStringList();
        const ProgramRun::Result result = attach(m_images.value(image), path);
        // Exit code 1 marks a refused attach, apart from the 2 that refusesOtherCalls expects for
        // a bad call.
        QCOMPARE(result.exitCode, 1);
        // Nothing goes to standard output, and standard error holds exactly one line: the prefix
        // followed by the reason.
        QVERIFY(result.output.isEmpty());
        QVERIFY2(result.error.startsWith("hdiutil: attach failed: "), result.error.constData());
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
        QCOMPARE(result.error.count('\n'), 1);
        // Nothing of the image is left behind.
        if (QFileInfo(path).isDir())
            QCOMPARE(TreeListing::entriesBelow(path), before);
    }

    // A detach on a plain, non-empty folder must be refused without touching what is inside it.
    void detachesOnlyAttachedImages()
    {
        const QString folder = mountPointFor(NotEmpty);
        const ProgramRun::Result result = hdiutil({QStringLiteral("detach"), folder});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.contains("holds no attached image"), result.error.constData());
        QCOMPARE(TreeListing::entriesBelow(folder), QStringList{QStringLiteral("notes.txt")});
    }

    void refusesOtherCalls_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Each row breaks the required call form: no -readonly, no -mountpoint, the unknown
        // -shadow option, or the create verb.
        QTest::newRow("writable attach") << QStringList{QStringLiteral("attach"), QStringLiteral("x.dmg"), QStringLiteral("-mountpoint"), QStringLiteral("/tmp/x")};
        QTest::newRow("no mount point") << QStringList{QStringLiteral("attach"), QStringLiteral("x.dmg"), QStringLiteral("-readonly")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("attach"), QStringLiteral("x.dmg"), QStringLiteral("-readonly"),
                                                       QStringLiteral("-shadow"), QStringLiteral("-mountpoint"), QStringLiteral("/tmp/x")};
        QTest::newRow("other verb") << QStringList{QStringLiteral("create"), QStringLiteral("x.dmg")};
    }
    void refusesOtherCalls()
    {
        QFETCH(QStringList, arguments);
        const ProgramRun::Result result = hdiutil(arguments);
        // Exit code 2, distinct from the 1 that a tried but refused attach gives in
        // refusesBadImagesAndMountPoints.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.error.startsWith("hdiutil: "), result.error.constData());
    }
};

// Creates the application without a GUI and runs each private slot as a test; the moc include
// supplies the code that Q_OBJECT needs.
QTEST_GUILESS_MAIN(TestDiskImage)
#include "test_diskimage.moc"
