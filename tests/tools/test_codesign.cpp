/*
 * Checks bundle signature verification in two ways and requires them to agree. One is the codesign
 * tool, run as a separate program with the fixtures' trust file. The other is CodeVerifier::check,
 * called in process with the same trust, options and requirement. verifiesBundles signs a fresh
 * bundle with a named identity, applies one Change after signing, and compares exit codes and
 * reasons from both. The remaining slots cover nested bundles under --deep, link chains resolved
 * through other links, a manifest rewritten in its earlier form and signed again, and usage errors
 * that end with code 2.
 */
#include "buildconfig.h"
#include "tests/support/signingfixtures.h"
#include "tools/signing/cmssignature.h"
#include "tools/signing/codeverifier.h"
#include "tools/signing/opensslhandles.h"
#include "tools/signing/signingidentity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Bundle signatures as `codesign --verify` and the hub's in-process check see them.
class TestCodesign : public QObject
{
    Q_OBJECT
public:
    // Each value is one alteration that apply() makes to a signed bundle before it is verified.
    enum Change {
        NoChange,
        ChangeFile,
        AddFile,
        AddFolder,
        RemoveFile,
        RetargetLink,
        LinkOutOfBundle,
        WritableByOthers,
        SetUserId,
        Fifo,
        AddToSignatureFolder,
        ChangeManifest,
        BundleIsLink,
        DataFileMadeExecutable,
        ExecutableMadeData,
        FolderMadePrivate,
    };
    Q_ENUM(Change)
    enum Signer { Maker, OtherTeam, NoMarker, Installer, OtherAuthority, Expired, Unsigned };
    Q_ENUM(Signer)

private:
    QTemporaryDir m_folder;
    std::unique_ptr<SigningFixtures> m_fixtures;
    // Unsigned never gets an entry: signedBundle skips signing for it rather than looking it up.
    QHash<Signer, SigningFixtures::Identity> m_signers;
    int m_count = 0;

    // The requirement names the identifier, the build's team in the leaf's subject OU, and the
    // presence of the field 1.2.840.113635.100.6.1.13. The leading "=" marks inline requirement
    // text on the command line. The in-process parse receives the text with that character cut off
    // by mid(1).
    static QString vestraRequirement(const QString &identifier = QStringLiteral("com.corvane.vestra"))
    {
        return QStringLiteral("=anchor apple generic and identifier \"%1\" and certificate leaf[subject.OU] = \"%2\" and "
                              "certificate leaf[field.1.2.840.113635.100.6.1.13] exists")
            .arg(identifier, QLatin1String(BuildConfig::signingTeamIdentifier));
    }

    // Every call puts --trust and the fixtures' trust file ahead of the row's arguments.
    // refusesCallsItDoesNotUnderstand bypasses this to test its absence.
    ProgramRun::Result codesign(const QStringList &arguments)
    {
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-codesign")),
                               QStringList{QStringLiteral("--trust"), m_fixtures->trustFile()} + arguments);
    }

    // A fresh signed bundle in its own folder; returns its path.
    QString signedBundle(Signer signer, const QString &identifier = QStringLiteral("com.corvane.vestra"))
    {
        // Each case gets its own numbered folder, so an alteration made for one row never reaches
        // another.
        const QString path = m_folder.filePath(QStringLiteral("case%1/Corvane Vestra.app").arg(++m_count));
        if (!m_fixtures->writeBundle(path))
            return {};
        // The identifier given here is the one that gets signed. The "wrong identifier" row signs
        // with another one while the requirement still asks for the default.
        if (signer != Unsigned && !m_fixtures->signBundle(path, identifier, m_signers.value(signer)))
            return {};
        return path;
    }

    // Alters the signed bundle in place and reports whether that worked. Only BundleIsLink changes
    // path: it points path at a new symbolic link to the bundle, so the verifier is handed the
    // link.
    static bool apply(Change change, QString &path)
    {
        const QString contents = path + QStringLiteral("/Contents");
        switch (change) {
        case NoChange:
            return true;
        case ChangeFile: {
            QFile file(contents + QStringLiteral("/Resources/sound.bin"));
            // ReadWrite does not truncate, so one byte is overwritten at offset 4000 and the rest
            // of the content stays as signed.
            return file.open(QIODevice::ReadWrite) && file.seek(4000) && file.write("b") == 1;
        }
        case AddFile: {
            QFile file(contents + QStringLiteral("/MacOS/helper"));
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        }
        case AddFolder:
            return QDir().mkdir(contents + QStringLiteral("/Plugins"));
        case RemoveFile:
            return QFile::remove(contents + QStringLiteral("/Resources/sound.bin"));
        case RetargetLink:
            // Replaces the existing launcher link with one to ../Info.plist, which is still inside
            // the bundle, so only the changed target can be reported.
            return QFile::remove(contents + QStringLiteral("/Resources/launcher"))
                && QFile::link(QStringLiteral("../Info.plist"), contents + QStringLiteral("/Resources/launcher"));
        case LinkOutOfBundle:
            // From Contents/Resources, "../../../" passes Contents and then the bundle folder,
            // ending in the case folder. The target does not need to exist.
            return QFile::link(QStringLiteral("../../../outside"), contents + QStringLiteral("/Resources/escape"));
        case WritableByOthers:
            // 0777 adds write access for group and others to the main executable.
            return ::chmod(QFile::encodeName(contents + QStringLiteral("/MacOS/Vestra")).constData(), 0777) == 0;
        case SetUserId:
            // 04755 keeps the normal mode but adds the set-user-ID bit.
            return ::chmod(QFile::encodeName(contents + QStringLiteral("/MacOS/Vestra")).constData(), 04755) == 0;
        case Fifo:
            // A named pipe is a kind of entry the verifier reports with "is neither".
            return ::mkfifo(QFile::encodeName(contents + QStringLiteral("/Resources/pipe")).constData(), 0644) == 0;
        case AddToSignatureFolder: {
            // An entry placed beside the signature files is sealed like any other, so it must be
            // reported as added.
            QFile file(contents + QStringLiteral("/_CodeSignature/extra"));
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        }
        case ChangeManifest: {
            QFile file(contents + QStringLiteral("/_CodeSignature/CodeResources"));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            QByteArray text = file.readAll();
            file.close();
            // Both identifiers are 18 characters long, so the manifest keeps its size and differs
            // only in content. The stored signature then no longer matches it.
            text.replace("com.corvane.vestra", "com.corvane.pelko!");
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
        }
        case DataFileMadeExecutable:
            // These chmod cases change only mode bits. The current manifest form seals those bits
            // for files and folders alike.
            return ::chmod(QFile::encodeName(contents + QStringLiteral("/Resources/sound.bin")).constData(), 0755) == 0;
        case ExecutableMadeData:
            return ::chmod(QFile::encodeName(contents + QStringLiteral("/MacOS/Vestra")).constData(), 0644) == 0;
        case FolderMadePrivate:
            return ::chmod(QFile::encodeName(contents + QStringLiteral("/MacOS")).constData(), 0700) == 0;
        case BundleIsLink: {
            // The link is made beside the bundle, and its name is the bundle's path with " link"
            // appended.
            const QString link = path + QStringLiteral(" link");
            if (!QFile::link(path, link))
                return false;
            path = link;
            return true;
        }
        }
        // Reached only for a value outside the enumerators, which makes the caller's QVERIFY fail.
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        // Prepends "--kind application" to the extra options, so every leaf made here is an
        // application certificate.
        const auto application = [](QStringList more) { return QStringList{QStringLiteral("--kind"), QStringLiteral("application")} + more; };
        // Leaves issued by this second authority chain to an anchor the trust file lacks.
        const SigningFixtures::Identity otherAuthority = m_fixtures->makeAuthority(QStringLiteral("other-authority"));
        m_signers = {
            {Maker, m_fixtures->application()},
            {OtherTeam, m_fixtures->makeLeaf(QStringLiteral("other-team"), application({QStringLiteral("--team"), QStringLiteral("ZZZZZZZZZZ")}))},
            {NoMarker, m_fixtures->makeLeaf(QStringLiteral("no-marker"), application({QStringLiteral("--no-marker")}))},
            {Installer, m_fixtures->installer()},
            {OtherAuthority, m_fixtures->makeLeaf(QStringLiteral("foreign"), application({}), &otherAuthority)},
            {Expired, m_fixtures->makeLeaf(QStringLiteral("expired"), application({QStringLiteral("--expired")}))},
        };
        // makeLeaf and makeAuthority report failure only through error(), so one check after the
        // table covers all of them.
        QVERIFY2(m_fixtures->error().isEmpty(), qPrintable(m_fixtures->error()));
    }

    void verifiesBundles_data()
    {
        QTest::addColumn<Signer>("signer");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("withRequirement");
        QTest::addColumn<int>("status");
        // status is the expected exit code: 0 valid, 1 invalid signature or content, 3 requirement
        // not met. reason must appear on the tool's error line and in the in-process failure.
        QTest::addColumn<QString>("reason");
        const QString vestra = QStringLiteral("com.corvane.vestra");
        const QStringList strict{QStringLiteral("--strict")};
        const QStringList loose;
        const QStringList deepStrict{QStringLiteral("--deep"), QStringLiteral("--strict")};

        QTest::newRow("good, strict, with the requirement") << Maker << vestra << NoChange << deepStrict << true << 0 << "";
        QTest::newRow("good, plain") << Maker << vestra << NoChange << loose << false << 0 << "";
        QTest::newRow("changed file") << Maker << vestra << ChangeFile << strict << true << 1 << "a file was changed: Contents/Resources/sound.bin";
        QTest::newRow("changed file, plain") << Maker << vestra << ChangeFile << loose << false << 1 << "a file was changed";
        QTest::newRow("added file") << Maker << vestra << AddFile << strict << true << 1 << "a file was added: Contents/MacOS/helper";
        // Without --strict an added file passes, while changed, removed and mode-changed files
        // fail either way.
        QTest::newRow("added file is tolerated without --strict") << Maker << vestra << AddFile << loose << true << 0 << "";
        QTest::newRow("added folder") << Maker << vestra << AddFolder << strict << false << 1 << "a file was added: Contents/Plugins";
        QTest::newRow("removed file") << Maker << vestra << RemoveFile << strict << true << 1 << "a file is missing: Contents/Resources/sound.bin";
        QTest::newRow("removed file, plain") << Maker << vestra << RemoveFile << loose << false << 1 << "a file is missing";
        QTest::newRow("link retargeted") << Maker << vestra << RetargetLink << strict << false << 1 << "a link was changed: Contents/Resources/launcher";
        QTest::newRow("link out of the bundle") << Maker << vestra << LinkOutOfBundle << strict << false << 1
                                                << "the link Contents/Resources/escape points outside the bundle";
        QTest::newRow("file writable by others") << Maker << vestra << WritableByOthers << strict << false << 1
                                                 << "Contents/MacOS/Vestra can be changed by other users";
        QTest::newRow("set-user-ID file") << Maker << vestra << SetUserId << strict << false << 1
                                          << "Contents/MacOS/Vestra runs with its owner's rights";
        QTest::newRow("fifo") << Maker << vestra << Fifo << strict << false << 1 << "Contents/Resources/pipe is neither";
        QTest::newRow("file added to the signature folder") << Maker << vestra << AddToSignatureFolder << strict << false << 1
                                                            << "a file was added: Contents/_CodeSignature/extra";
        QTest::newRow("manifest altered") << Maker << vestra << ChangeManifest << strict << false << 1
                                          << "the signature does not match the signed content";
        QTest::newRow("data file made executable") << Maker << vestra << DataFileMadeExecutable << strict << true << 1
                                                   << "the mode of Contents/Resources/sound.bin was changed";
        QTest::newRow("data file made executable, plain") << Maker << vestra << DataFileMadeExecutable << loose << false << 1
                                                          << "the mode of Contents/Resources/sound.bin was changed";
        QTest::newRow("executable made data") << Maker << vestra << ExecutableMadeData << strict << true << 1
                                              << "the mode of Contents/MacOS/Vestra was changed";
        QTest::newRow("folder closed to others") << Maker << vestra << FolderMadePrivate << strict << false << 1
                                                 << "the mode of Contents/MacOS was changed";
        QTest::newRow("bundle is a symbolic link") << Maker << vestra << BundleIsLink << strict << true << 1 << "is a symbolic link";
        QTest::newRow("unsigned") << Unsigned << vestra << NoChange << strict << true << 1 << "the code is not signed";
        // The signature itself is valid and only the requirement's identifier clause fails, so the
        // status is 3, not 1.
        QTest::newRow("wrong identifier") << Maker << "com.corvane.pelko" << NoChange << strict << true << 3
                                          << "the identifier is \"com.corvane.pelko\", \"com.corvane.vestra\" is required";
        // The team, marker and installer rows all chain to the trusted anchor and fail only the
        // requirement. The other-authority and expired rows fail the chain and give 1, even with a
        // requirement.
        QTest::newRow("wrong team") << OtherTeam << vestra << NoChange << strict << true << 3 << "team is \"ZZZZZZZZZZ\"";
        QTest::newRow("no marker") << NoMarker << vestra << NoChange << strict << true << 3 << "lacks the field 1.2.840.113635.100.6.1.13";
        QTest::newRow("installer certificate") << Installer << vestra << NoChange << strict << true << 3 << "lacks the field";
        QTest::newRow("another authority") << OtherAuthority << vestra << NoChange << strict << true << 1
                                           << "the signing certificate is not trusted: unable to get local issuer certificate";
        // The chain is checked even when no requirement is given.
        QTest::newRow("another authority, no requirement") << OtherAuthority << vestra << NoChange << loose << false << 1 << "not trusted";
        QTest::newRow("expired leaf") << Expired << vestra << NoChange << strict << true << 1
                                      << "the signing certificate is not trusted: certificate has expired";
    }
    void verifiesBundles()
    {
        QFETCH(Signer, signer);
        QFETCH(QString, identifier);
        QFETCH(Change, change);
        QFETCH(QStringList, options);
        QFETCH(bool, withRequirement);
        QFETCH(int, status);
        QFETCH(QString, reason);
        // Not const, because apply() may redirect it to a symbolic link.
        QString path = signedBundle(signer, identifier);
        QVERIFY2(!path.isEmpty(), qPrintable(m_fixtures->error()));
        QVERIFY(apply(change, path));

        QStringList arguments = QStringList{QStringLiteral("--verify")} + options;
        if (withRequirement)
            arguments << QStringLiteral("-R") << vestraRequirement();
        // The path is appended last, after the options and any -R clause.
        const ProgramRun::Result result = codesign(arguments << path);
        QVERIFY(result.started);
        QCOMPARE(result.exitCode, status);
        QVERIFY(result.output.isEmpty());
        if (status == 0) {
            QVERIFY2(result.error.isEmpty(), result.error.constData());
        } else {
            // A failure is a single line: the path as file-system bytes, a colon and space, then
            // the reason.
            QVERIFY2(result.error.startsWith(QFile::encodeName(path) + ": "), result.error.constData());
            QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
            QCOMPARE(result.error.count('\n'), 1);
        }

        // The hub's in-process check gives the same verdict.
        const TrustSettings trust = TrustSettings::load(m_fixtures->trustFile()).value();
        // Parsed on every row even when not passed. This is the same text the tool received,
        // without the leading "=".
        const Requirement requirement = Requirement::parse(vestraRequirement().mid(1)).value();
        // Maps the row's command-line flags onto the in-process options, strict first and deep
        // second.
        const BundleSignature::Options flags{options.contains(QStringLiteral("--strict")), options.contains(QStringLiteral("--deep"))};
        const std::optional<CodeVerifier::Failure> failure =
            CodeVerifier::check(path, trust, flags, withRequirement ? &requirement : nullptr);
        // Agreement rule: any nonzero exit code means a failure, and exactly exit code 3 means
        // requirementFailed.
        QCOMPARE(failure.has_value(), status != 0);
        if (failure) {
            QCOMPARE(failure->requirementFailed, status == 3);
            QVERIFY2(failure->reason.contains(reason), qPrintable(failure->reason));
        }
    }

    // A nested bundle is sealed as bytes by the outer one; only --deep checks its own signature.
    void deepChecksNestedCode()
    {
        // Created unsigned so that the nested bundle can be written and signed first. Signing the
        // outer bundle afterwards seals the nested bundle's bytes, including its signature.
        const QString outer = signedBundle(Unsigned);
        const QString nested = outer + QStringLiteral("/Contents/PlugIns/Meter.bundle");
        QVERIFY(m_fixtures->writeBundle(nested));
        // The nested bundle is signed by the other authority, so its own signature is untrusted
        // while its bytes stay intact.
        QVERIFY(m_fixtures->signBundle(nested, QStringLiteral("com.corvane.vestra.meter"), m_signers.value(OtherAuthority)));
        QVERIFY(m_fixtures->signBundle(outer, QStringLiteral("com.corvane.vestra"), m_fixtures->application()));

        // Without --deep only the outer seal is checked, and it holds.
        const ProgramRun::Result shallow = codesign({QStringLiteral("--verify"), QStringLiteral("--strict"), outer});
        QCOMPARE(shallow.exitCode, 0);
        const ProgramRun::Result deep = codesign({QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), outer});
        QCOMPARE(deep.exitCode, 1);
        QVERIFY2(deep.error.contains("nested code Contents/PlugIns/Meter.bundle: the signing certificate is not trusted"),
                 deep.error.constData());
    }

    // Links are followed through the bundle's other links: read as text, b stays inside.
    void refusesALinkChainLeavingTheBundle_data()
    {
        QTest::addColumn<QString>("second"); // the target of Contents/Resources/b; empty: none
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("a link to its own folder") << "" << "";
        // Read as text, a/a/../sound.bin collapses to a/sound.bin. Through the links, a/a is
        // Resources itself and ".." is Contents, so the target is Contents/sound.bin. Both
        // readings stay inside the bundle.
        QTest::newRow("through it, still inside") << "a/a/../sound.bin" << "";
        // Read as text, three names cancel three of the five ".." and the path ends inside the
        // bundle. Through the links, a/a/a is Resources, and five ".." pass Contents, the bundle
        // and the case folder before leaving the test folder.
        QTest::newRow("through it, out of the bundle") << "a/a/a/../../../../../etc/passwd"
                                                       << "the link Contents/Resources/b points outside the bundle";
        // b points at itself. A chain that never resolves is refused with the same
        // outside-the-bundle reason.
        QTest::newRow("a loop") << "b" << "the link Contents/Resources/b points outside the bundle";
    }
    void refusesALinkChainLeavingTheBundle()
    {
        QFETCH(QString, second);
        QFETCH(QString, reason);
        const QString path = m_folder.filePath(QStringLiteral("case%1/Corvane Vestra.app").arg(++m_count));
        QVERIFY(m_fixtures->writeBundle(path));
        const QString resources = path + QStringLiteral("/Contents/Resources/");
        // a points to its own folder, so any number of leading "a/" segments lands back in
        // Contents/Resources.
        QVERIFY(QFile::link(QStringLiteral("."), resources + QStringLiteral("a")));
        if (!second.isEmpty())
            QVERIFY(QFile::link(second, resources + QStringLiteral("b")));
        // The links are made before signing, so they are sealed and only their resolution decides
        // the outcome.
        QVERIFY2(m_fixtures->signBundle(path, QStringLiteral("com.corvane.vestra"), m_signers.value(Maker)), qPrintable(m_fixtures->error()));

        const ProgramRun::Result result = codesign({QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), path});
        if (reason.isEmpty()) {
            QVERIFY2(result.exitCode == 0, result.error.constData());
            return;
        }
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
    }

    // A bundle sealed, and validly signed, in the manifest's earlier form, which sealed no
    // modes: refused with the reason, whatever else holds.
    void refusesTheEarlierManifestForm()
    {
        const QString path = signedBundle(Maker);
        QVERIFY(!path.isEmpty());
        const QString folder = path + QStringLiteral("/Contents/_CodeSignature/");
        QFile manifest(folder + QStringLiteral("CodeResources"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(manifest.readAll());
        manifest.close();
        // Rewrites the manifest into the earlier form. The version number becomes 1, and the
        // four-digit mode after each dir or file entry is dropped: "file 0644 " becomes "file ".
        text.replace(QStringLiteral("corvane-code-manifest 2"), QStringLiteral("corvane-code-manifest 1"));
        text.replace(QRegularExpression(QStringLiteral("^(dir|file) [0-7]{4} "), QRegularExpression::MultilineOption), QStringLiteral("\\1 "));
        const QByteArray earlier = text.toUtf8();
        // Signing the edited bytes with the maker's own key and certificate gives a valid
        // signature, so the refusal can come only from the manifest's form.
        const Checked<SigningIdentity> identity = SigningIdentity::load(m_fixtures->application().key, m_fixtures->application().certificate);
        QVERIFY2(identity, qPrintable(identity.error()));
        // The memory BIO reads the bytes of earlier in place, so earlier must stay alive until
        // signing has finished.
        OpenSsl::Bio content(BIO_new_mem_buf(earlier.constData(), int(earlier.size())));
        const Checked<QByteArray> signature = CmsSignature::sign(content.get(), identity.value());
        QVERIFY(signature);
        QFile signatureFile(folder + QStringLiteral("CodeSignature"));
        // The manifest and its signature are both replaced, keeping the pair consistent with each
        // other.
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) && manifest.write(earlier) == earlier.size());
        QVERIFY(signatureFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && signatureFile.write(signature.value()) == signature->size());
        manifest.close();
        signatureFile.close();

        const ProgramRun::Result result = codesign({QStringLiteral("--verify"), QStringLiteral("--strict"), path});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.contains("the code was sealed in the earlier form, which does not cover file modes; the maker must sign it again"),
                 result.error.constData());
    }

    void refusesCallsItDoesNotUnderstand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withTrust");
        QTest::addColumn<QString>("reason");
        // The only row run without --trust; the tool insists on it.
        QTest::newRow("no trust file") << QStringList{QStringLiteral("--verify"), QStringLiteral("x")} << false << "--trust FILE";
        // A -R value without the leading "=" is taken as a file name, and files are not accepted.
        QTest::newRow("requirement file") << QStringList{QStringLiteral("--verify"), QStringLiteral("-R"), QStringLiteral("req.txt"), QStringLiteral("x")}
                                          << true << "requirement files are not supported";
        // An expression joined by "or" is refused as unparsable.
        QTest::newRow("malformed requirement")
            << QStringList{QStringLiteral("--verify"), QStringLiteral("-R"), QStringLiteral("=identifier \"a\" or identifier \"b\""), QStringLiteral("x")}
            << true << "the requirement cannot be parsed";
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--verify"), QStringLiteral("--force"), QStringLiteral("x")} << true
                                        << "unsupported option --force";
        QTest::newRow("no --verify") << QStringList{QStringLiteral("x")} << true << "usage";
        QTest::newRow("two paths") << QStringList{QStringLiteral("--verify"), QStringLiteral("x"), QStringLiteral("y")} << true << "usage";
    }
    void refusesCallsItDoesNotUnderstand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withTrust);
        QFETCH(QString, reason);
        // Calling the program directly leaves --trust out, which the no-trust row needs.
        const ProgramRun::Result result = withTrust
            ? codesign(arguments)
            : ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-codesign")), arguments);
        // Usage errors end with 2, kept apart from 1 and 3, which are verification outcomes.
        QCOMPARE(result.exitCode, 2);
        // Usage errors carry the "codesign: " prefix rather than the path prefix that verification
        // failures use.
        QVERIFY2(result.error.startsWith("codesign: "), result.error.constData());
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
    }
};

QTEST_GUILESS_MAIN(TestCodesign)
#include "test_codesign.moc"
