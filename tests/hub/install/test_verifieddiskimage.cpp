/*
 * Tests for VerifiedDiskImage: checking a signed disk image against a per-product requirement,
 * attaching it read-only in a uniquely named private folder, checking the app bundle inside it,
 * and detaching it again. One InstallFixture, built in initTestCase, makes the signing identities,
 * apps and images that every later test uses. Each failing mount case builds an image broken in
 * one way, then requires an exact or partial error message and an empty temporary folder. The last
 * tests call verifyApp on a bare bundle to check the product match, a strict seal and the need for
 * the trust file.
 */
#include "hub/install/verifieddiskimage.h"

#include "installfixture.h"
#include "tools/signing/requirement.h"

#include "buildconfig.h"

#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

namespace {
// The product every image and app is built for unless a case chooses another.
const CorvaneProduct vestra = CorvaneProduct::Vestra;

QStringList entries(const QString &folder)
{
    // Hidden and system entries are included and only . and .. are excluded, so a leftover
    // dot-file or mount folder would make a comparison with an empty list fail.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString why(const HubFailure &failure)
{
    // Gives an empty string when there is no failure, so a QCOMPARE against an expected error
    // shows a readable difference either way.
    return failure ? failure->message() : QString();
}
}

class TestVerifiedDiskImage : public QObject
{
    Q_OBJECT

    std::unique_ptr<InstallFixture> m_fixture;
    // A signing authority of its own, distinct from the fixture's usual one, used to sign
    // m_otherCA.
    SigningFixtures::Identity m_otherAuthority;
    // An application certificate from m_otherAuthority, so its chain does not reach the expected
    // anchor.
    SigningFixtures::Identity m_otherCA;
    // An application certificate with a different team identifier in its subject.
    SigningFixtures::Identity m_otherTeam;
    // An application certificate made with --no-marker, so the requirement's marker clause cannot
    // hold.
    SigningFixtures::Identity m_noMarker;

    // Tools for the system root "/", built fresh from the fixture on each call.
    [[nodiscard]] InstallTools tools() const { return m_fixture->tools(QStringLiteral("/")); }

private Q_SLOTS:
    void initTestCase()
    {
        m_fixture = std::make_unique<InstallFixture>();
        QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->error()));
        SigningFixtures &signing = m_fixture->signing();
        m_otherAuthority = signing.makeAuthority(QStringLiteral("stranger"));
        m_otherCA = signing.makeLeaf(QStringLiteral("stranger-app"), {QStringLiteral("--kind"), QStringLiteral("application")}, &m_otherAuthority);
        m_otherTeam = signing.makeLeaf(QStringLiteral("other-team"),
                                       {QStringLiteral("--kind"), QStringLiteral("application"), QStringLiteral("--team"), QStringLiteral("ZZZZ9ZZZZ9")});
        m_noMarker = signing.makeLeaf(QStringLiteral("no-marker"),
                                      {QStringLiteral("--kind"), QStringLiteral("application"), QStringLiteral("--no-marker")});
        QVERIFY2(signing.error().isEmpty(), qPrintable(signing.error()));
    }

    void theRequirementNamesTheProductTeamAnchorAndMarker()
    {
        // The requirement joins four clauses with "and": anchor, identifier, the leaf subject OU
        // equal to the build's team identifier, and a leaf field that must exist.
        const QString text = VerifiedDiskImage::signingRequirement(vestra);
        QCOMPARE(text, QStringLiteral("anchor apple generic and identifier \"com.corvane.vestra\" and certificate leaf[subject.OU] = \"")
                           + QLatin1String(BuildConfig::signingTeamIdentifier)
                           + QStringLiteral("\" and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"));
        // Parsing with the signing tool's own Requirement type checks that the text is well formed
        // and splits into those four clauses.
        const Checked<Requirement> parsed = Requirement::parse(text);
        QVERIFY2(parsed, qPrintable(parsed.error()));
        QCOMPARE(parsed->clauses().size(), 4);
    }

    void mountsAVerifiedImageReadOnlyAtAPrivateFolder()
    {
        const QString image = m_fixture->path(QStringLiteral("good.dmg"));
        QVERIFY2(m_fixture->makeImage(image, vestra, QStringLiteral("2.0"), QStringLiteral("20")), qPrintable(m_fixture->error()));
        QTemporaryDir temporary;
        // The last argument is the parent folder. The mount folder is created inside it.
        const HubResult<VerifiedDiskImage::Mounted> mounted = VerifiedDiskImage::mount(tools(), image, vestra, temporary.path());
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().message()));

        const QString name = QFileInfo(mounted->directory).fileName();
        QCOMPARE(QFileInfo(mounted->directory).absolutePath(), QFileInfo(temporary.path()).absoluteFilePath());
        // The folder name is a fixed prefix plus an upper-case UUID in 8-4-4-4-12 form, so each
        // mount gets a new name.
        QVERIFY2(QRegularExpression(QStringLiteral("^corvane-install-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(name).hasMatch(),
                 qPrintable(name));
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(mounted->directory).constData(), &status), 0);
        // Only the user can reach the attached image (the attach may have taken its own write right).
        QCOMPARE(status.st_mode & 077, mode_t(0));
        // The app path is the product's bundle directly inside the mount folder.
        QCOMPARE(mounted->app, mounted->directory + QStringLiteral("/Corvane Vestra.app"));
        QVERIFY(QFileInfo(mounted->app + QStringLiteral("/Contents/Info.plist")).isFile());
        // The bundle must be read-only. Root is exempt because permission checks do not apply to
        // it.
        QVERIFY(!QFileInfo(mounted->app + QStringLiteral("/Contents/Info.plist")).isWritable() || ::geteuid() == 0);

        // Detaching removes the mount folder, which leaves the parent empty, while the image file
        // itself stays.
        VerifiedDiskImage::detach(tools(), mounted->directory);
        QCOMPARE(entries(temporary.path()), QStringList());
        QVERIFY(QFileInfo(image).isFile());
    }

    void aFailingMountLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // a fixed message, or "~text" for one that must contain text

        // Image file names contain "-good-image", so "~good-image" checks that the error names the
        // rejected image.
        QTest::newRow("image from another authority") << "image-other-ca" << "~good-image";
        QTest::newRow("image signed for installing") << "image-installer" << "~rejected";
        QTest::newRow("damaged image") << "image-damaged" << "~good-image";
        // Signed and accepted, but the attach itself fails (after it has put files in the folder).
        QTest::newRow("attach fails") << "attach-fails" << "~the image holds the reserved name .corvane-attached";
        QTest::newRow("application missing") << "app-missing" << "The application Corvane Vestra.app could not be read: No such file or directory.";
        QTest::newRow("application is a link") << "app-link" << "The application must be a real signed bundle.";
        QTest::newRow("another identifier") << "app-identifier" << VerifiedDiskImage::productError(vestra);
        QTest::newRow("another team") << "app-team" << VerifiedDiskImage::productError(vestra);
        QTest::newRow("no application marker") << "app-marker" << VerifiedDiskImage::productError(vestra);
        QTest::newRow("another authority") << "app-other-ca" << VerifiedDiskImage::productError(vestra);
    }
    void aFailingMountLeavesNothingBehind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        SigningFixtures &signing = m_fixture->signing();
        // Each case gets its own image name and content folder, so the cases cannot see each
        // other's files.
        const QString image = m_fixture->path(kind + QStringLiteral("-good-image.dmg"));
        const QString content = m_fixture->uniqueFolder(kind);
        bool made = false;
        if (kind == QLatin1String("image-other-ca")) {
            // The image is signed by a certificate whose chain ends at another authority.
            made = m_fixture->makeImage(image, vestra, QStringLiteral("2.0"), QStringLiteral("20"), nullptr, &m_otherCA);
        } else if (kind == QLatin1String("image-installer")) {
            // The image is signed with the installer identity rather than the application one, and
            // the rejection must say so.
            made = m_fixture->makeImage(image, vestra, QStringLiteral("2.0"), QStringLiteral("20"), nullptr, &signing.installer());
        } else if (kind == QLatin1String("image-damaged")) {
            made = m_fixture->makeImage(image, vestra, QStringLiteral("2.0"), QStringLiteral("20"));
            QFile file(image);
            // Overwrites six bytes at offset 100 after signing, so the signature no longer
            // matches. Six is the length of "damage".
            made = made && file.open(QIODevice::ReadWrite) && file.seek(100) && file.write("damage") == 6;
        } else if (kind == QLatin1String("attach-fails")) {
            // A file with the reserved name is put in the content before imaging, which makes the
            // attach step fail after it has started writing.
            QFile reserved(content + QStringLiteral("/.corvane-attached"));
            made = !m_fixture->makeApp(content, vestra, QStringLiteral("2.0"), QStringLiteral("20")).isEmpty()
                && reserved.open(QIODevice::WriteOnly) && reserved.write("not a marker\n") == 13;
            reserved.close();
            made = made && signing.makeImage(content, image, signing.application());
        } else if (kind == QLatin1String("app-missing")) {
            // The image holds an app for another product, so the expected bundle name is absent.
            made = !m_fixture->makeApp(content, CorvaneProduct::Lumo, QStringLiteral("2.0"), QStringLiteral("20")).isEmpty()
                && signing.makeImage(content, image, signing.application());
        } else if (kind == QLatin1String("app-link")) {
            const QString real = m_fixture->makeApp(content, vestra, QStringLiteral("2.0"), QStringLiteral("20"));
            // The real bundle is renamed and replaced with a relative symbolic link under the
            // expected name, which must be refused even though its target is signed.
            made = !real.isEmpty() && QFile::rename(real, content + QStringLiteral("/Real.app"))
                && QFile::link(QStringLiteral("Real.app"), real) && signing.makeImage(content, image, signing.application());
        } else {
            // Picks the signing identity for the app. nullptr and an empty identifier leave the
            // fixture's defaults.
            const SigningFixtures::Identity *identity = kind == QLatin1String("app-team") ? &m_otherTeam
                : kind == QLatin1String("app-marker")                                    ? &m_noMarker
                : kind == QLatin1String("app-other-ca")                                  ? &m_otherCA
                                                                                         : nullptr;
            const QString identifier = kind == QLatin1String("app-identifier") ? QStringLiteral("com.corvane.lumo") : QString();
            made = !m_fixture->makeApp(content, vestra, QStringLiteral("2.0"), QStringLiteral("20"), identity, identifier).isEmpty()
                && signing.makeImage(content, image, signing.application());
        }
        QVERIFY2(made, qPrintable(signing.error()));

        QTemporaryDir temporary;
        const HubResult<VerifiedDiskImage::Mounted> mounted = VerifiedDiskImage::mount(tools(), image, vestra, temporary.path());
        QVERIFY(!mounted);
        if (message.startsWith(QLatin1Char('~')))
            QVERIFY2(mounted.error().message().contains(message.mid(1)), qPrintable(mounted.error().message()));
        else
            QCOMPARE(mounted.error().message(), message);
        // Whatever the failure, the temporary folder must be left empty, with no mount folder or
        // marker behind.
        QCOMPARE(entries(temporary.path()), QStringList());
    }

    void verifyAppChecksTheBundleItself()
    {
        const QString folder = m_fixture->uniqueFolder(QStringLiteral("verify"));
        const QString app = m_fixture->makeApp(folder, vestra, QStringLiteral("2.0"), QStringLiteral("20"));
        QVERIFY(!app.isEmpty());
        // verifyApp returns an empty failure on success, and why() shows the message when it
        // fails.
        QVERIFY2(!VerifiedDiskImage::verifyApp(tools(), app, vestra), qPrintable(why(VerifiedDiskImage::verifyApp(tools(), app, vestra))));
        // Valid for Vestra only.
        QCOMPARE(why(VerifiedDiskImage::verifyApp(tools(), app, CorvaneProduct::Lumo)), VerifiedDiskImage::productError(CorvaneProduct::Lumo));

        // Strict: a file added after signing breaks the seal.
        QFile extra(app + QStringLiteral("/Contents/Resources/added.txt"));
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.close();
        // Adding a file after signing makes the app fail with the same product error as a wrong
        // signer.
        QCOMPARE(why(VerifiedDiskImage::verifyApp(tools(), app, vestra)), VerifiedDiskImage::productError(vestra));
    }

    void verifyAppNeedsTheTrustFile()
    {
        const QString folder = m_fixture->uniqueFolder(QStringLiteral("untrusted"));
        const QString app = m_fixture->makeApp(folder, vestra, QStringLiteral("2.0"), QStringLiteral("20"));
        QVERIFY(!app.isEmpty());
        // The tools point at a trust file that does not exist in a fresh folder.
        const InstallTools untrusted(ToolTable(InstallFixture::toolsFolder(), folder + QStringLiteral("/no-trust"), QStringLiteral("/")),
                                     InstallFixture::testElevation(), false);
        // Without the trust file, verification fails with the product error, the same as an app
        // that does not match.
        QCOMPARE(why(VerifiedDiskImage::verifyApp(untrusted, app, vestra)), VerifiedDiskImage::productError(vestra));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestVerifiedDiskImage)
#include "test_verifieddiskimage.moc"
