/*
 * Checks that the signing program refuses input it cannot handle, and that a refused request
 * leaves no signature or output file behind. initTestCase builds one SigningFixtures inside the
 * test's temporary folder, and it supplies the keys, certificates, bundles and packages that every
 * test uses. Every call goes through sign(), which runs the program with exactly the arguments
 * given. Refusals of content or keys are expected to end with exit status 1 and a message prefixed
 * with the program's name. Calls the program cannot parse are expected to end with status 2, the
 * usage status.
 */
#include "tests/support/signingfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// corvane-sign's refusals: what it cannot sign, or sign with, is never signed halfway.
class TestSign : public QObject
{
    Q_OBJECT
private:
    // The fixtures, the case folders and every output live under this folder, and all of them are
    // removed with the test object.
    QTemporaryDir m_folder;
    // Created in initTestCase only after m_folder proved valid; every test after that uses it
    // without checking again.
    std::unique_ptr<SigningFixtures> m_fixtures;
    // Numbers the case folders of refusesToSignBundles so that each row signs a fresh bundle.
    int m_count = 0;

    // No trust file is passed here: these calls sign and do not verify.
    ProgramRun::Result sign(const QStringList &arguments)
    {
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-sign")), arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
    }

    // Each row names one problem to inject into an otherwise good bundle, together with a part of
    // the message it must cause.
    void refusesToSignBundles_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("reason");
        QTest::newRow("identifier with a space") << "identifier" << "the identifier \"com.corvane.my app\" may hold only letters";
        QTest::newRow("key of another certificate") << "key" << "does not belong to the certificate";
        QTest::newRow("name with a line break") << "name" << "cannot be sealed";
        QTest::newRow("fifo") << "fifo" << "Contents/Resources/pipe is neither a folder, a file nor a link";
        QTest::newRow("no Contents folder") << "contents" << "has no Contents folder";
    }
    void refusesToSignBundles()
    {
        QFETCH(QString, problem);
        QFETCH(QString, reason);
        // The first row works under case1, the second under case2, and so on, so the damage from
        // one row never reaches another.
        const QString bundle = m_folder.filePath(QStringLiteral("case%1/Corvane Vestra.app").arg(++m_count));
        QVERIFY(m_fixtures->writeBundle(bundle));
        // The identifier and the key start out valid; each branch below spoils exactly one thing,
        // so the refusal can come only from that one thing.
        QString identifier = QStringLiteral("com.corvane.vestra");
        QString key = m_fixtures->application().key;
        if (problem == QLatin1String("identifier"))
            identifier = QStringLiteral("com.corvane.my app");
        // The installer key does not match the application certificate that is still passed below.
        if (problem == QLatin1String("key"))
            key = m_fixtures->installer().key;
        // Opening for writing creates an empty file whose name holds a line break; nothing needs
        // to be written to it.
        if (problem == QLatin1String("name")) {
            QFile file(bundle + QStringLiteral("/Contents/Resources/two\nlines"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // mkfifo makes a named pipe, a kind of entry that the signer must refuse.
        if (problem == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(bundle + QStringLiteral("/Contents/Resources/pipe")).constData(), 0644), 0);
        // Removing Contents with everything under it leaves only the bundle folder.
        if (problem == QLatin1String("contents"))
            QVERIFY(QDir(bundle + QStringLiteral("/Contents")).removeRecursively());

        const ProgramRun::Result result = sign({QStringLiteral("bundle"), QStringLiteral("--key"), key, QStringLiteral("--cert"),
                                                m_fixtures->application().certificate, QStringLiteral("--identifier"), identifier, bundle});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.error.startsWith("corvane-sign: "), result.error.constData());
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
        // A refused bundle must get no _CodeSignature folder, not even part of one.
        QVERIFY(!QFileInfo::exists(bundle + QStringLiteral("/Contents/_CodeSignature")));
    }

    // makePackage already signs the package, so a second seal must be refused, and the unchanged
    // size shows that nothing was appended to the file.
    void sealsAFileOnce()
    {
        const QString payload = m_folder.filePath(QStringLiteral("payload"));
        QVERIFY(QDir().mkpath(payload));
        const QString package = m_folder.filePath(QStringLiteral("twice.pkg"));
        QVERIFY(m_fixtures->makePackage(payload, package, m_fixtures->installer()));
        // The size is taken after the first signature and before the second attempt.
        const qint64 size = QFileInfo(package).size();
        const ProgramRun::Result again = sign({QStringLiteral("seal"), QStringLiteral("--key"), m_fixtures->installer().key,
                                               QStringLiteral("--cert"), m_fixtures->installer().certificate, package});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.error.contains("is already signed"), again.error.constData());
        QCOMPARE(QFileInfo(package).size(), size);
    }

    // Each row is a call to one subcommand with a single mistake in it, together with a part of
    // the expected message.
    void refusesCallsItDoesNotUnderstand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("ca"), QStringLiteral("--key"), QStringLiteral("k"),
                                                       QStringLiteral("--cert"), QStringLiteral("c"), QStringLiteral("--bits"), QStringLiteral("4096")}
                                        << "unknown option --bits";
        QTest::newRow("missing option") << QStringList{QStringLiteral("leaf"), QStringLiteral("--kind"), QStringLiteral("installer")}
                                        << "--issuer-key is required";
        // Everything except the --kind value is well formed, so only "driver" can cause the error.
        QTest::newRow("unknown kind") << QStringList{QStringLiteral("leaf"), QStringLiteral("--issuer-key"), QStringLiteral("k"),
                                                     QStringLiteral("--issuer-cert"), QStringLiteral("c"), QStringLiteral("--kind"),
                                                     QStringLiteral("driver"), QStringLiteral("--key"), QStringLiteral("k2"),
                                                     QStringLiteral("--cert"), QStringLiteral("c2")}
                                      << "--kind is application or installer";
        // "crvn" is both lower-case and only four characters long; either fault alone would fail
        // the ten-character rule.
        QTest::newRow("team of the wrong form") << QStringList{QStringLiteral("trust"), QStringLiteral("--anchor"), QStringLiteral("ANCHOR"),
                                                               QStringLiteral("--team"), QStringLiteral("crvn"), QStringLiteral("--out"),
                                                               QStringLiteral("OUT")}
                                                << "is not ten upper-case letters or digits";
        // The subcommand takes two paths, and here three follow the options: a, b and c.
        QTest::newRow("two images") << QStringList{QStringLiteral("image"), QStringLiteral("--key"), QStringLiteral("k"), QStringLiteral("--cert"),
                                                   QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                                    << "expected 2 paths, got 3";
    }
    void refusesCallsItDoesNotUnderstand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        // The fixture paths are not known when the data rows are built, so ANCHOR and OUT are
        // placeholders and are filled in here; only the trust row contains them.
        arguments.replaceInStrings(QStringLiteral("ANCHOR"), m_fixtures->authority().certificate);
        arguments.replaceInStrings(QStringLiteral("OUT"), m_folder.filePath(QStringLiteral("refused.trust")));
        const ProgramRun::Result result = sign(arguments);
        // Status 2 separates these parse errors from the status 1 refusals of
        // refusesToSignBundles.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.error.contains(reason.toUtf8()), result.error.constData());
        // For the trust row this shows that the refused call wrote no output; for the other rows
        // the file is never named, so the check holds trivially.
        QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("refused.trust"))));
    }
};

QTEST_GUILESS_MAIN(TestSign)
#include "test_sign.moc"
