/*
 * Checks installerCertificateName and checkInstallerSignature against packages signed with fixture
 * identities. The InstallFixture is built once in initTestCase and shared by every row. Each row
 * names a signer: the test picks or makes an identity for it, builds a driver package signed with
 * that identity, and for "damaged" alters the package afterwards. It then checks the outcome: no
 * failure, an exact message, or a message containing some text.
 */
#include "hub/install/installersignature.h"

#include "installfixture.h"

#include "buildconfig.h"

#include <QtTest>

class TestInstallerSignature : public QObject
{
    Q_OBJECT

    std::unique_ptr<InstallFixture> m_fixture;

private Q_SLOTS:
    void initTestCase()
    {
        m_fixture = std::make_unique<InstallFixture>();
        // Every later test depends on the fixture, so if it is not valid the fixture's error is
        // printed and the whole case stops here.
        QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->error()));
    }

    void theCertificateNameIsTheMakersInstallerIdentity()
    {
        // The expected name is built from the BuildConfig company name and team identifier in the
        // "Developer ID Installer: name (team)" form.
        QCOMPARE(installerCertificateName(), QStringLiteral("Developer ID Installer: %1 (%2)")
                                                 .arg(QLatin1String(BuildConfig::companyName), QLatin1String(BuildConfig::signingTeamIdentifier)));
    }

    void checksSignerAndAssessment_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("message"); // empty: accepted; "~text": contains text

        // Rows whose signature verifies but whose certificate is not the maker's installer
        // certificate must produce exactly this message.
        const QString notTheMakers = QStringLiteral("The installer is not signed by Tavrel Labs.");
        QTest::newRow("the maker's installer certificate") << "installer" << "";
        // The package for this row is named with an apostrophe and a space, so the path must reach
        // the checking tools intact.
        QTest::newRow("a package path with a quote") << "installer-quote" << "";
        // pkgutil accepts these signatures; only the certificate's name tells them apart.
        QTest::newRow("the maker's application certificate") << "application" << notTheMakers;
        QTest::newRow("another team's installer certificate") << "other-team" << notTheMakers;
        // The right name, but not an installer certificate: the assessment refuses it.
        QTest::newRow("no installer marker") << "no-marker" << "~rejected";
        QTest::newRow("another authority") << "other-authority" << "~no valid signature";
        QTest::newRow("damaged package") << "damaged" << "~no valid signature";
    }
    void checksSignerAndAssessment()
    {
        QFETCH(QString, signer);
        QFETCH(QString, message);
        SigningFixtures &signing = m_fixture->signing();
        // The maker's installer identity is the default, used by the "installer",
        // "installer-quote" and "damaged" rows.
        SigningFixtures::Identity identity = signing.installer();
        if (signer == QLatin1String("application")) {
            identity = signing.application();
        } else if (signer == QLatin1String("other-team")) {
            identity = signing.makeLeaf(QStringLiteral("team-installer"), {QStringLiteral("--kind"), QStringLiteral("installer"),
                                                                          QStringLiteral("--team"), QStringLiteral("ZZZZ9ZZZZ9")});
        } else if (signer == QLatin1String("no-marker")) {
            identity = signing.makeLeaf(QStringLiteral("unmarked-installer"),
                                        {QStringLiteral("--kind"), QStringLiteral("installer"), QStringLiteral("--no-marker")});
        } else if (signer == QLatin1String("other-authority")) {
            // The leaf is issued by a newly made authority rather than the fixture's own, so its
            // chain has a different root.
            const SigningFixtures::Identity authority = signing.makeAuthority(QStringLiteral("stranger"));
            identity = signing.makeLeaf(QStringLiteral("stranger-installer"), {QStringLiteral("--kind"), QStringLiteral("installer")}, &authority);
        }
        // Any of the make calls above may record an error; a failed identity would make the rest
        // meaningless.
        QVERIFY2(signing.error().isEmpty(), qPrintable(signing.error()));
        const QString package = m_fixture->path(signer == QLatin1String("installer-quote") ? QStringLiteral("Engine's 2.0.pkg")
                                                                                          : signer + QStringLiteral(".pkg"));
        QVERIFY2(m_fixture->makeDriverPackage(package, QStringLiteral("CorvaneAudioEngine.driver"), QStringLiteral("2.0"), &identity),
                 qPrintable(signing.error()));
        if (signer == QLatin1String("damaged")) {
            QFile file(package);
            // Six bytes at offset 64 are overwritten after signing, so the package no longer
            // matches its signature.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(64) && file.write("damage") == 6);
        }

        const HubFailure failure = checkInstallerSignature(m_fixture->tools(QStringLiteral("/")), package);
        // An empty message means the package must be accepted; a leading '~' means the failure
        // text must contain the rest; anything else must match exactly.
        if (message.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        } else if (message.startsWith(QLatin1Char('~'))) {
            QVERIFY(failure);
            QVERIFY2(failure->message().contains(message.mid(1)), qPrintable(failure->message()));
        } else {
            QVERIFY(failure);
            QCOMPARE(failure->message(), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestInstallerSignature)
#include "test_installersignature.moc"
