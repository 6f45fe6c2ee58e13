/*
 * Builds signed installer packages through SigningFixtures, damages some of them or signs them
 * with other certificates, and runs the verifying programs on the results. tool() puts --trust and
 * the fixtures' trust file in front of every call, so each verification uses the same test
 * authority. initTestCase makes one payload folder holding a 20000-byte file, and package() packs
 * that payload again for each case under a numbered name, so no case touches another case's file.
 * The cases cover damage to the file's bytes, an image that was never signed, and which signing
 * certificates are accepted and how their chain is printed.
 */
#include "buildconfig.h"
#include "tests/support/signingfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The signature trailer of disk images and installer packages, as `codesign --verify` and
// `pkgutil --check-signature` see it.
class TestSignedContainer : public QObject
{
    Q_OBJECT
public:
    // Each value names one edit that damage() makes to a finished package; Intact leaves the
    // package as it was.
    enum Damage { Intact, CutLastByte, CutTrailer, FlipTrailerByte, FlipPayloadByte, AppendByte, WrongLength };
    // Q_ENUM registers the type with Qt's meta-type system, which QTest needs in order to use
    // Damage as a data column and print its names.
    Q_ENUM(Damage)

private:
    QTemporaryDir m_folder;
    std::unique_ptr<SigningFixtures> m_fixtures;
    // The payload folder is set in initTestCase and packed again for every package.
    QString m_payload;
    int m_count = 0;

    ProgramRun::Result tool(const QString &name, const QStringList &arguments)
    {
        return ProgramRun::run(SigningFixtures::program(name), QStringList{QStringLiteral("--trust"), m_fixtures->trustFile()} + arguments);
    }

    // An empty path means makePackage failed; callers then show m_fixtures->error().
    QString package(const SigningFixtures::Identity &identity)
    {
        const QString path = m_folder.filePath(QStringLiteral("package%1.pkg").arg(++m_count));
        return m_fixtures->makePackage(m_payload, path, identity) ? path : QString();
    }

    // Edits the file in place. It returns false if the file cannot be opened or the edit fails, so
    // that the caller's QVERIFY stops the row.
    static bool damage(const QString &path, Damage kind)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const qint64 size = file.size();
        // getChar moves past the byte, so the position is set twice: once to read and once to
        // write. XOR with 0x01 toggles the lowest bit, so 'd' (0x64) would become 'e' (0x65).
        const auto flip = [&](qint64 at) {
            char c = 0;
            return file.seek(at) && file.getChar(&c) && file.seek(at) && file.putChar(char(c ^ 0x01));
        };
        switch (kind) {
        case Intact:
            return true;
        case CutLastByte:
            // resize to a smaller size cuts the file; here it removes exactly the last byte.
            return file.resize(size - 1);
        case CutTrailer:
            // Removes the last 200 bytes.
            return file.resize(size - 200);
        case FlipTrailerByte:
            return flip(size - 100);
        case FlipPayloadByte:
            return flip(1000);
        case AppendByte:
            // Seeking to the size puts the position at the end, so putChar makes the file one byte
            // longer.
            return file.seek(size) && file.putChar('x');
        case WrongLength: // the length field claims one byte less
            return flip(size - 9);
        }
        // Reached only for a value outside the enum, and reported as a failed edit.
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_fixtures = std::make_unique<SigningFixtures>(m_folder.path());
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        m_payload = m_folder.filePath(QStringLiteral("payload"));
        // mkpath also creates each missing folder along the way.
        QVERIFY(QDir().mkpath(m_payload + QStringLiteral("/Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver/Contents")));
        QFile driver(m_payload + QStringLiteral("/Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver/Contents/Info.plist"));
        QVERIFY(driver.open(QIODevice::WriteOnly));
        // The driver file gets 20000 bytes of content so the payload is not empty.
        driver.write(QByteArray(20000, 'd'));
    }

    void refusesDamagedContainers_data()
    {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<QString>("reason");
        // An empty reason marks the row that must pass both verifiers.
        QTest::newRow("intact") << Intact << "";
        QTest::newRow("last byte cut") << CutLastByte << "the signature trailer is missing or damaged";
        QTest::newRow("trailer cut") << CutTrailer << "the signature trailer is missing or damaged";
        // This row and the length-field row accept any message that mentions the signature, not
        // one exact wording.
        QTest::newRow("trailer altered") << FlipTrailerByte << "the signature";
        QTest::newRow("payload altered") << FlipPayloadByte << "the signature does not match the signed content";
        QTest::newRow("byte appended") << AppendByte << "the signature trailer is missing or damaged";
        QTest::newRow("length field altered") << WrongLength << "the signature";
    }
    void refusesDamagedContainers()
    {
        QFETCH(Damage, kind);
        QFETCH(QString, reason);
        const QString path = package(m_fixtures->installer());
        QVERIFY2(!path.isEmpty(), qPrintable(m_fixtures->error()));
        QVERIFY(damage(path, kind));

        const ProgramRun::Result codesign = tool(QStringLiteral("corvane-codesign"), {QStringLiteral("--verify"), QStringLiteral("--strict"), path});
        const ProgramRun::Result pkgutil = tool(QStringLiteral("corvane-pkgutil"), {QStringLiteral("--check-signature"), path});
        // The intact package must pass both programs with status 0; its output is not checked
        // further.
        if (reason.isEmpty()) {
            QCOMPARE(codesign.exitCode, 0);
            QCOMPARE(pkgutil.exitCode, 0);
            return;
        }
        // Any damaged package must fail both programs, and both must give the same reason.
        QCOMPARE(codesign.exitCode, 1);
        QVERIFY2(codesign.error.contains(reason.toUtf8()), codesign.error.constData());
        QCOMPARE(pkgutil.exitCode, 1);
        // The check-signature tool prints nothing on stdout for a bad package, and prints one line
        // on stderr that begins with the path.
        QVERIFY(pkgutil.output.isEmpty());
        QVERIFY2(pkgutil.error.startsWith(QFile::encodeName(path) + ": no valid signature: "), pkgutil.error.constData());
        QVERIFY2(pkgutil.error.contains(reason.toUtf8()), pkgutil.error.constData());
        // A single newline means the whole error fits on one line.
        QCOMPARE(pkgutil.error.count('\n'), 1);
    }

    // A plain squashfs image carries no signature trailer at all, so the verifier must report it
    // as missing.
    void refusesAnUnsignedImage()
    {
        const QString path = m_folder.filePath(QStringLiteral("plain.img"));
        const ProgramRun::Result built = ProgramRun::run(QStringLiteral("/usr/bin/mksquashfs"),
                                                         {m_payload, path, QStringLiteral("-all-root"), QStringLiteral("-quiet"),
                                                          QStringLiteral("-no-progress")});
        QCOMPARE(built.exitCode, 0);
        const ProgramRun::Result codesign = tool(QStringLiteral("corvane-codesign"), {QStringLiteral("--verify"), path});
        QCOMPARE(codesign.exitCode, 1);
        QVERIFY2(codesign.error.contains("the signature trailer is missing or damaged"), codesign.error.constData());
    }

    // Each row names the signer, the expected exit status, and the expected first line of the
    // printed chain; an empty leaf is used only for rows that fail.
    void printsTheChainByCommonName_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("leaf");
        // Company and team come from the build configuration, so the expected names follow
        // whatever that configuration sets.
        const QString company = QLatin1String(BuildConfig::companyName);
        const QString team = QLatin1String(BuildConfig::signingTeamIdentifier);
        QTest::newRow("the maker's installer") << "installer" << 0 << QStringLiteral("Developer ID Installer: %1 (%2)").arg(company, team);
        QTest::newRow("the maker's application certificate")
            << "application" << 0 << QStringLiteral("Developer ID Application: %1 (%2)").arg(company, team);
        // A leaf with another team under the same authority is accepted, and the chain shows that
        // leaf's own team.
        QTest::newRow("another team") << "other-team" << 0 << QStringLiteral("Developer ID Installer: %1 (ZZZZZZZZZZ)").arg(company);
        // A leaf from a second authority and an expired leaf must both be refused as not trusted.
        QTest::newRow("another authority") << "foreign" << 1 << "";
        QTest::newRow("expired") << "expired" << 1 << "";
    }
    void printsTheChainByCommonName()
    {
        QFETCH(QString, signer);
        QFETCH(int, status);
        QFETCH(QString, leaf);
        // Shared by the three makeLeaf calls below, each of which adds its own options.
        const QStringList installer{QStringLiteral("--kind"), QStringLiteral("installer")};
        SigningFixtures::Identity identity;
        if (signer == QLatin1String("installer")) {
            identity = m_fixtures->installer();
        } else if (signer == QLatin1String("application")) {
            identity = m_fixtures->application();
        } else if (signer == QLatin1String("other-team")) {
            identity = m_fixtures->makeLeaf(signer, installer + QStringList{QStringLiteral("--team"), QStringLiteral("ZZZZZZZZZZ")});
        } else if (signer == QLatin1String("foreign")) {
            // The second authority is made fresh, and only its leaf, not the authority itself,
            // signs the package.
            const SigningFixtures::Identity authority = m_fixtures->makeAuthority(QStringLiteral("foreign-authority"));
            identity = m_fixtures->makeLeaf(signer, installer, &authority);
        } else {
            identity = m_fixtures->makeLeaf(signer, installer + QStringList{QStringLiteral("--expired")});
        }
        const QString path = package(identity);
        QVERIFY2(!path.isEmpty(), qPrintable(m_fixtures->error()));

        const ProgramRun::Result result = tool(QStringLiteral("corvane-pkgutil"), {QStringLiteral("--check-signature"), path});
        QCOMPARE(result.exitCode, status);
        // A refused package prints nothing on stdout.
        if (status != 0) {
            QVERIFY(result.output.isEmpty());
            QVERIFY2(result.error.contains("no valid signature: the signing certificate is not trusted"), result.error.constData());
            return;
        }
        const QList<QByteArray> lines = result.output.split('\n');
        // Finds the line that starts with four spaces, the number, a dot and a space, and returns
        // the rest of that line; for example, "    1. X" gives "X". It returns an empty string if
        // no such line exists.
        const auto chainLine = [&](int number) {
            const QByteArray prefix = "    " + QByteArray::number(number) + ". ";
            for (const QByteArray &line : lines) {
                if (line.startsWith(prefix))
                    return QString::fromUtf8(line.mid(prefix.size()));
            }
            return QString();
        };
        QCOMPARE(chainLine(1), leaf);
        QCOMPARE(chainLine(2), QStringLiteral("Corvane Test authority"));
        // No third line means the printed chain is exactly the leaf and the authority.
        QCOMPARE(chainLine(3), QString());
        // The package's name is not printed: only verified certificates can put a name there.
        QVERIFY(!result.output.contains(QFile::encodeName(QFileInfo(path).fileName())));
    }
};

QTEST_GUILESS_MAIN(TestSignedContainer)
#include "test_signedcontainer.moc"
