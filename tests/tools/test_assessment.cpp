/*
 * Checks the assessment tool, run as a separate program against the fixtures' trust file.
 * initTestCase builds the fixtures and a table of named signing identities. Each assesses row
 * names a call type, an artifact kind and one of those signers. assesses() builds a fresh artifact
 * with make(), runs the tool, and expects either exit code 0 with silent streams, or exit code 3
 * with a rejection line that names the path and contains the row's reason. refusesOtherCalls
 * expects exit code 2 and a usage message for calls outside the supported forms.
 */
#include "tests/support/signingfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// `spctl --assess`: code is accepted only when validly signed by a certificate that chains to
// the anchor and carries the marker of its kind.
class TestAssessment : public QObject
{
    Q_OBJECT
public:
    // Selects what make() builds. ChangedBundle is a signed bundle that is altered after signing.
    // Q_ENUM registers the type so it can serve as a data column.
    enum Artifact { Bundle, ChangedBundle, Image, Package };
    Q_ENUM(Artifact)

private:
    // Holds the fixtures' files and every artifact. It lives as long as the test object, so the
    // paths stay valid across all rows.
    QTemporaryDir m_folder;
    std::unique_ptr<SigningFixtures> m_fixtures;
    // Keyed by the signer names the data rows use. A name missing from the table gives a
    // default-constructed Identity from value().
    QHash<QString, SigningFixtures::Identity> m_signers;
    // Numbers the case folders so that each make() call writes into a fresh one: case1, case2, and
    // so on.
    int m_count = 0;

    // Every call puts --trust and the fixtures' trust file ahead of the row's own arguments.
    ProgramRun::Result spctl(const QStringList &arguments)
    {
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-spctl")),
                               QStringList{QStringLiteral("--trust"), m_fixtures->trustFile()} + arguments);
    }

    // Writes a bundle under caseN/content. It then either signs the bundle in place, or wraps the
    // whole content folder into a signed image or package beside it. Returns the artifact's path,
    // or an empty string on any failure so that the caller can report m_fixtures->error().
    QString make(Artifact artifact, const SigningFixtures::Identity &identity)
    {
        const QString base = m_folder.filePath(QStringLiteral("case%1").arg(++m_count));
        const QString bundle = base + QStringLiteral("/content/Corvane Vestra.app");
        if (!m_fixtures->writeBundle(bundle))
            return {};
        switch (artifact) {
        case Bundle:
        case ChangedBundle: {
            if (!m_fixtures->signBundle(bundle, QStringLiteral("com.corvane.vestra"), identity))
                return {};
            QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
            // Appending one newline to Info.plist after signing alters sealed content while
            // leaving the signature files untouched.
            if (artifact == ChangedBundle && !(file.open(QIODevice::Append) && file.write("\n") == 1))
                return {};
            return bundle;
        }
        case Image:
            return m_fixtures->makeImage(base + QStringLiteral("/content"), base + QStringLiteral("/release.dmg"), identity)
                ? base + QStringLiteral("/release.dmg")
                : QString();
        case Package:
            return m_fixtures->makePackage(base + QStringLiteral("/content"), base + QStringLiteral("/release.pkg"), identity)
                ? base + QStringLiteral("/release.pkg")
                : QString();
        }
        // Reached only for a value outside the enumerators, which takes the same empty-path
        // failure.
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        const QStringList application{QStringLiteral("--kind"), QStringLiteral("application")};
        const QStringList installer{QStringLiteral("--kind"), QStringLiteral("installer")};
        // A separate authority, so leaves it issues chain to an anchor that the trust file does
        // not hold.
        const SigningFixtures::Identity otherAuthority = m_fixtures->makeAuthority(QStringLiteral("other-authority"));
        // Next to the fixtures' two standard leaves, each extra leaf differs in one thing: its
        // team, a missing marker, expiry, or being issued by the other authority.
        m_signers = {
            {QStringLiteral("application"), m_fixtures->application()},
            {QStringLiteral("installer"), m_fixtures->installer()},
            {QStringLiteral("application, other team"),
             m_fixtures->makeLeaf(QStringLiteral("app-other-team"), application + QStringList{QStringLiteral("--team"), QStringLiteral("ZZZZZZZZZZ")})},
            {QStringLiteral("application, no marker"), m_fixtures->makeLeaf(QStringLiteral("app-no-marker"), application + QStringList{QStringLiteral("--no-marker")})},
            {QStringLiteral("installer, no marker"), m_fixtures->makeLeaf(QStringLiteral("inst-no-marker"), installer + QStringList{QStringLiteral("--no-marker")})},
            {QStringLiteral("installer, expired"), m_fixtures->makeLeaf(QStringLiteral("inst-expired"), installer + QStringList{QStringLiteral("--expired")})},
            {QStringLiteral("application, other authority"), m_fixtures->makeLeaf(QStringLiteral("app-foreign"), application, &otherAuthority)},
        };
        // makeLeaf and makeAuthority report failure only through error(), so one check after the
        // whole table catches any of them.
        QVERIFY2(m_fixtures->error().isEmpty(), qPrintable(m_fixtures->error()));
    }

    void assesses_data()
    {
        QTest::addColumn<QStringList>("type");
        QTest::addColumn<Artifact>("artifact");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("reason"); // empty: accepted
        const QStringList execute{QStringLiteral("--type"), QStringLiteral("execute")};
        // The open type takes a --context argument. refusesOtherCalls shows that it is refused
        // without one, and that execute is refused with one.
        const QStringList open{QStringLiteral("--type"), QStringLiteral("open"), QStringLiteral("--context"), QStringLiteral("context:primary-signature")};
        const QStringList install{QStringLiteral("--type"), QStringLiteral("install")};
        const QString notApplication = QStringLiteral("not a Developer ID application certificate");
        const QString notInstaller = QStringLiteral("not a Developer ID installer certificate");

        QTest::newRow("execute: the maker's application") << execute << Bundle << "application" << "";
        // A different team is still accepted: assessment checks the chain and the marker, not the
        // team.
        QTest::newRow("execute: any team under the anchor") << execute << Bundle << "application, other team" << "";
        QTest::newRow("execute: no marker") << execute << Bundle << "application, no marker" << notApplication;
        QTest::newRow("execute: installer certificate") << execute << Bundle << "installer" << notApplication;
        QTest::newRow("execute: changed bundle") << execute << ChangedBundle << "application" << "a file was changed";
        QTest::newRow("execute: another authority") << execute << Bundle << "application, other authority" << "not trusted";
        QTest::newRow("execute: an image") << execute << Image << "application" << "it is not an application bundle";
        QTest::newRow("open: the maker's image") << open << Image << "application" << "";
        QTest::newRow("open: installer certificate") << open << Image << "installer" << notApplication;
        QTest::newRow("open: no marker") << open << Image << "application, no marker" << notApplication;
        QTest::newRow("open: another authority") << open << Image << "application, other authority" << "not trusted";
        QTest::newRow("open: a bundle") << open << Bundle << "application" << "it is not a disk image";
        QTest::newRow("install: the maker's package") << install << Package << "installer" << "";
        QTest::newRow("install: application certificate") << install << Package << "application" << notInstaller;
        QTest::newRow("install: no marker") << install << Package << "installer, no marker" << notInstaller;
        QTest::newRow("install: expired") << install << Package << "installer, expired" << "certificate has expired";
    }
    void assesses()
    {
        QFETCH(QStringList, type);
        QFETCH(Artifact, artifact);
        QFETCH(QString, signer);
        QFETCH(QString, reason);
        const QString path = make(artifact, m_signers.value(signer));
        QVERIFY2(!path.isEmpty(), qPrintable(m_fixtures->error()));
        const ProgramRun::Result result = spctl(QStringList{QStringLiteral("--assess")} + type + QStringList{path});
        // Standard output stays empty in both outcomes; everything is reported on standard error.
        QVERIFY(result.output.isEmpty());
        if (reason.isEmpty()) {
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(result.error.isEmpty(), result.error.constData());
            return;
        }
        // Exit code 3 means the artifact was rejected. This is distinct from 2, which means a call
        // the tool does not accept.
        QCOMPARE(result.exitCode, 3);
        // The line must start with the artifact's path as file-system bytes followed by ":
        // rejected (", with the row's reason somewhere after it.
        QVERIFY2(result.error.startsWith(QFile::encodeName(path) + ": rejected ("), result.error.constData());
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
    }

    void refusesOtherCalls_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("open without context") << QStringList{QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("open"), QStringLiteral("x")};
        QTest::newRow("execute with context") << QStringList{QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("execute"),
                                                             QStringLiteral("--context"), QStringLiteral("context:primary-signature"), QStringLiteral("x")};
        QTest::newRow("unknown type") << QStringList{QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("run"), QStringLiteral("x")};
        QTest::newRow("no --assess") << QStringList{QStringLiteral("--type"), QStringLiteral("execute"), QStringLiteral("x")};
        // A policy change is refused as usage, the same as any other unsupported call.
        QTest::newRow("policy change") << QStringList{QStringLiteral("--master-disable")};
    }
    void refusesOtherCalls()
    {
        QFETCH(QStringList, arguments);
        const ProgramRun::Result result = spctl(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.error.startsWith("spctl: usage"), result.error.constData());
    }
};

QTEST_GUILESS_MAIN(TestAssessment)
#include "test_assessment.moc"
