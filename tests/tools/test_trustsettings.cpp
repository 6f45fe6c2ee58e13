/*
 * Tests TrustSettings directly and through the command-line tools. parse() reads "key: value"
 * lines for the team and the company, followed by PEM anchor certificates; the tests build that
 * text from a header and the authority certificate, which initTestCase reads once. load() also
 * refuses a file that users other than root could change. That check is tested with different file
 * and folder modes, with a symbolic link, and with a change of owner when the test runs as root.
 * The last test shows that three tools stop with the same refusal when given a trust file that
 * anyone can write.
 */
#include "tests/support/programrun.h"
#include "tests/support/signingfixtures.h"
#include "tools/signing/trustsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The code-signing trust file: its format, and that only a file nobody else can change counts.
class TestTrustSettings : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    std::unique_ptr<SigningFixtures> m_fixtures;
    // The PEM text of the test authority's certificate; each case appends it after its header
    // lines.
    QByteArray m_anchorPem;

    // chmod runs after writing and sets the exact mode whatever the umask is, so each row gets
    // precisely the permissions it names.
    static bool write(const QString &path, const QByteArray &content, mode_t mode = 0644)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
            && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        QFile anchor(m_fixtures->authority().certificate);
        QVERIFY(anchor.open(QIODevice::ReadOnly));
        m_anchorPem = anchor.readAll();
    }

    void parses_data()
    {
        // head holds the key lines, and certificates says how many copies of the anchor follow
        // them.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("certificates");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("team and company") << QByteArray("team: CRVN7A2Q9X\ncompany: Corvane Audio\n") << 1 << "";
        // Comment lines, blank lines and spaces around the key and the value are accepted, and so
        // is a missing space after the colon.
        QTest::newRow("comments, blank lines, spacing")
            << QByteArray("# code signing\n\n  company :  Corvane Audio  \nteam:CRVN7A2Q9X\n") << 1 << "";
        QTest::newRow("no team") << QByteArray("company: Corvane Audio\n") << 1 << "must name both";
        // The company "C" is valid, so only the team can cause the error.
        QTest::newRow("lower-case team") << QByteArray("team: crvn7a2q9x\ncompany: C\n") << 1 << "is not ten upper-case letters or digits";
        QTest::newRow("short team") << QByteArray("team: CRVN7A2Q9\ncompany: C\n") << 1 << "is not ten";
        QTest::newRow("repeated key") << QByteArray("team: CRVN7A2Q9X\nteam: ZZZZZZZZZZ\ncompany: C\n") << 1 << "unknown or repeated";
        QTest::newRow("unknown key") << QByteArray("team: CRVN7A2Q9X\ncompany: C\nanchor: /etc/ca.pem\n") << 1 << "unknown or repeated";
        QTest::newRow("not key: value") << QByteArray("team CRVN7A2Q9X\ncompany: C\n") << 1 << "is not \"key: value\"";
        // An empty value after the colon fails the same way as a line with no colon.
        QTest::newRow("empty value") << QByteArray("team: CRVN7A2Q9X\ncompany:\n") << 1 << "is not \"key: value\"";
        QTest::newRow("no anchor") << QByteArray("team: CRVN7A2Q9X\ncompany: C\n") << 0 << "holds no anchor certificate";
        QTest::newRow("two anchors") << QByteArray("team: CRVN7A2Q9X\ncompany: C\n") << 2 << "exactly one anchor certificate";
    }
    void parses()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, certificates);
        QFETCH(QString, error);
        // repeated(0) gives an empty array, so the "no anchor" row parses the header alone; with 2
        // the PEM block appears twice.
        const Checked<TrustSettings> settings = TrustSettings::parse(head + m_anchorPem.repeated(certificates));
        if (!error.isEmpty()) {
            QVERIFY(!settings);
            QVERIFY2(settings.error().contains(error), qPrintable(settings.error()));
            return;
        }
        QVERIFY2(settings, qPrintable(settings.error()));
        QCOMPARE(settings->team(), QStringLiteral("CRVN7A2Q9X"));
        QCOMPARE(settings->company(), QStringLiteral("Corvane Audio"));
        // The installer name is built from the company and the team in this fixed form.
        QCOMPARE(settings->installerCertificateName(), QStringLiteral("Developer ID Installer: Corvane Audio (CRVN7A2Q9X)"));
        QCOMPARE(settings->anchor().commonName(), QStringLiteral("Corvane Test authority"));
    }

    void acceptsOnlyFilesNobodyElseCanChange_data()
    {
        QTest::addColumn<mode_t>("folderMode");
        QTest::addColumn<mode_t>("fileMode");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("private folder") << mode_t(0700) << mode_t(0644) << false << "";
        QTest::newRow("read-only file") << mode_t(0755) << mode_t(0444) << false << "";
        // With the sticky bit set, other users can write to the folder but cannot remove or rename
        // the file, and the file is accepted.
        QTest::newRow("sticky shared folder") << mode_t(01777) << mode_t(0644) << false << "";
        QTest::newRow("file writable by the group") << mode_t(0755) << mode_t(0664) << false << "can be changed by users other than root";
        QTest::newRow("file writable by anyone") << mode_t(0755) << mode_t(0666) << false << "can be changed by users other than root";
        QTest::newRow("folder writable by anyone") << mode_t(0777) << mode_t(0644) << false << "can be changed by users other than root";
        QTest::newRow("link to a safe file") << mode_t(0755) << mode_t(0644) << true << "";
        // The link itself sits in the private case folder, so this refusal shows that load also
        // checks the folder that holds the link's target.
        QTest::newRow("link into an open folder") << mode_t(0777) << mode_t(0644) << true << "can be changed by users other than root";
    }
    void acceptsOnlyFilesNobodyElseCanChange()
    {
        QFETCH(mode_t, folderMode);
        QFETCH(mode_t, fileMode);
        QFETCH(bool, throughLink);
        QFETCH(QString, error);
        // Each row gets a temporary folder of its own, removed when the row ends.
        QTemporaryDir case_;
        const QString folder = case_.filePath(QStringLiteral("trust"));
        QVERIFY(QDir().mkdir(folder));
        const QString file = folder + QStringLiteral("/codesigning.trust");
        QVERIFY(write(file, "team: CRVN7A2Q9X\ncompany: Corvane Audio\n" + m_anchorPem, fileMode));
        // The folder's mode is set only after the file is written, and exactly, as with write().
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        QString named = file;
        if (throughLink) {
            named = case_.filePath(QStringLiteral("link.trust"));
            QVERIFY(QFile::link(file, named));
        }
        const Checked<TrustSettings> settings = TrustSettings::load(named);
        // The folder is made private again right after load and before any check can end the row
        // early, so every row ends with the folder private.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        if (error.isEmpty()) {
            QVERIFY2(settings, qPrintable(settings.error()));
            return;
        }
        QVERIFY(!settings);
        // When the file is reached through a link, the message names the link, since named holds
        // the path the caller gave.
        QVERIFY2(settings.error().startsWith(QStringLiteral("trust file %1: ").arg(named)), qPrintable(settings.error()));
        QVERIFY2(settings.error().contains(error), qPrintable(settings.error()));
    }

    void refusesAFileOfAnotherUser()
    {
        // ProgramRun::canSwitchUser() decides whether the chown below can work; without it the
        // case is skipped.
        if (!ProgramRun::canSwitchUser())
            QSKIP("Only root can give a file to another user; CI runs as root.");
        QTemporaryDir case_;
        const QString file = case_.filePath(QStringLiteral("codesigning.trust"));
        QVERIFY(write(file, "team: CRVN7A2Q9X\ncompany: Corvane Audio\n" + m_anchorPem));
        // Ownership goes to user and group 65534, which is not root.
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        const Checked<TrustSettings> settings = TrustSettings::load(file);
        QVERIFY(!settings);
        QVERIFY2(settings.error().contains(QStringLiteral("%1 is owned by a user other than root").arg(file)), qPrintable(settings.error()));
    }

    // The tools take trust from the named file only; an unsafe one stops them before anything else.
    void toolsRefuseAnUnsafeTrustFile()
    {
        QTemporaryDir case_;
        const QString file = case_.filePath(QStringLiteral("codesigning.trust"));
        // Mode 0666 lets any user write the file, which is the unsafe case.
        QVERIFY(write(file, "team: CRVN7A2Q9X\ncompany: Corvane Audio\n" + m_anchorPem, 0666));
        for (const QString &tool : {QStringLiteral("corvane-codesign"), QStringLiteral("corvane-spctl"), QStringLiteral("corvane-pkgutil")}) {
            const ProgramRun::Result result =
                ProgramRun::run(SigningFixtures::program(tool), {QStringLiteral("--trust"), file, QStringLiteral("--verify"), file});
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.error.contains("can be changed by users other than root"), result.error.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestTrustSettings)
#include "test_trustsettings.moc"
