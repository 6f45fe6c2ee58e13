/*
 * Tests Requirement's parser and evaluator. Grammar rows compare the parsed clause list exactly;
 * refusal rows require a fixed message prefix plus a fragment naming the offending token or the
 * reason. Evaluation rows build a leaf certificate under the shared test root or a fresh other
 * root, varying one input at a time, and evaluate one fixed team requirement against TrustSettings
 * built from that same root. root() is made once, so the chains and the trust settings share a
 * single anchor.
 */
#include "buildconfig.h"
#include "kit/corvaneproduct.h"
#include "tools/signing/certificatemaker.h"
#include "tools/signing/codesigningmarkers.h"
#include "tools/signing/requirement.h"
#include "tools/signing/trustsettings.h"

#include <QtTest>

using Clause = Requirement::Clause;
using Kind = Requirement::Kind;
// Needed so that QTest::addColumn<QList<Clause>> and QFETCH can carry a list of clauses.
Q_DECLARE_METATYPE(QList<Clause>)

class TestRequirement : public QObject
{
    Q_OBJECT
private:
    static QString teamRequirement(const QString &identifier, const QString &team)
    {
        // Four clauses joined by "and"; the two-argument arg fills %1 and %2 in a single pass.
        return QStringLiteral("anchor apple generic and identifier \"%1\" and certificate leaf[subject.OU] = \"%2\" and "
                              "certificate leaf[field.1.2.840.113635.100.6.1.13] exists")
            .arg(identifier, team);
    }

    static CertificateMaker::Validity validNow()
    {
        // Starts a minute before now and ends a day later, so certificates made from it are valid
        // for the whole run.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return {now.addSecs(-60), now.addDays(1)};
    }

    static SigningIdentity root()
    {
        // A function-local static: the root is made once and then shared by every chain and by
        // trust().
        static const SigningIdentity identity = CertificateMaker::makeRoot(QStringLiteral("Requirement Test Root"), validNow()).value();
        return identity;
    }

    static SignerChain chainFor(const CertificateMaker::LeafOptions &options, const SigningIdentity &anchor = root())
    {
        const SigningIdentity leaf = CertificateMaker::makeLeaf(anchor, options).value();
        // The leaf comes first, then its anchor.
        return SignerChain{{leaf.certificate(), anchor.certificate()}};
    }

    static TrustSettings trust()
    {
        // Formats the root's certificate with the build's team identifier and parses the result
        // back, so the settings name the same anchor that chainFor uses by default.
        return TrustSettings::parse(TrustSettings::format(root().certificate(), QLatin1String(BuildConfig::signingTeamIdentifier),
                                                          QStringLiteral("Corvane Audio")))
            .value();
    }

private Q_SLOTS:
    void parsesTheGrammar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Clause>>("clauses");
        const QString team = QLatin1String(BuildConfig::signingTeamIdentifier);
        const QString vestra = CorvaneProduct(CorvaneProduct::Vestra).bundleIdentifier();
        QTest::newRow("the product requirement")
            << teamRequirement(vestra, team)
            << QList<Clause>{{Kind::Anchor, {}},
                             {Kind::Identifier, vestra},
                             {Kind::LeafSubjectOU, team},
                             {Kind::LeafFieldExists, QStringLiteral("1.2.840.113635.100.6.1.13")}};
        QTest::newRow("one clause") << "identifier \"a.b\"" << QList<Clause>{{Kind::Identifier, QStringLiteral("a.b")}};
        QTest::newRow("spacing and escapes")
            << "  certificate   leaf [ subject.OU ]=\"A\\\"B\\\\C\"  " << QList<Clause>{{Kind::LeafSubjectOU, QStringLiteral("A\"B\\C")}};
        QTest::newRow("spaces inside strings stay")
            << "identifier \"with  two  spaces\"" << QList<Clause>{{Kind::Identifier, QStringLiteral("with  two  spaces")}};
    }
    void parsesTheGrammar()
    {
        QFETCH(QString, text);
        QFETCH(QList<Clause>, clauses);
        const Checked<Requirement> requirement = Requirement::parse(text);
        QVERIFY2(requirement, qPrintable(requirement.error()));
        QCOMPARE(requirement->clauses(), clauses);
    }

    void refusesEverythingElse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // Empty text fails at the end of the input rather than at a token.
        QTest::newRow("empty") << "" << "at the end";
        QTest::newRow("leading =") << "=identifier \"a\"" << "\"=\"";
        QTest::newRow("or") << "identifier \"a\" or identifier \"b\"" << "\"or\"";
        QTest::newRow("trailing and") << "identifier \"a\" and" << "at the end";
        QTest::newRow("negation") << "! identifier \"a\"" << "\"!\"";
        QTest::newRow("parentheses") << "(identifier \"a\")" << "\"(\"";
        QTest::newRow("unquoted identifier") << "identifier a.b" << "quoted identifier";
        QTest::newRow("identifier with =") << "identifier = \"a\"" << "quoted identifier";
        QTest::newRow("other anchor") << "anchor trusted" << "\"apple\"";
        QTest::newRow("anchor without generic") << "anchor apple" << "\"generic\"";
        QTest::newRow("other certificate") << "certificate root[subject.OU] = \"X\"" << "\"leaf\"";
        QTest::newRow("other field") << "certificate leaf[subject.CN] = \"X\"" << "not supported";
        QTest::newRow("OU without value") << "certificate leaf[subject.OU] exists" << "\"=\"";
        QTest::newRow("field compared") << "certificate leaf[field.1.2.3] = \"x\"" << "\"exists\"";
        QTest::newRow("bad object identifier") << "certificate leaf[field.1..2] exists" << "not supported";
        QTest::newRow("unclosed string") << "identifier \"abc" << "not closed";
        // The text holds a backslash followed by n, an escape the parser does not accept.
        QTest::newRow("unknown escape") << "identifier \"a\\nb\"" << "escape";
        QTest::newRow("unknown clause") << "info[CFBundleVersion] = \"1\"" << "\"anchor\", \"identifier\" or \"certificate\"";
        QTest::newRow("two clauses without and") << "identifier \"a\" identifier \"b\"" << "\"and\" or the end";
        // Keywords are case-sensitive, so "Identifier" is an unknown clause.
        QTest::newRow("case matters") << "Identifier \"a\"" << "\"anchor\", \"identifier\" or \"certificate\"";
    }
    void refusesEverythingElse()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const Checked<Requirement> requirement = Requirement::parse(text);
        QVERIFY(!requirement);
        QVERIFY2(requirement.error().startsWith(QLatin1String("the requirement cannot be parsed: ")), qPrintable(requirement.error()));
        QVERIFY2(requirement.error().contains(reason), qPrintable(requirement.error()));
    }

    void evaluatesEveryClause_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("team");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("ownAnchor");
        QTest::addColumn<QString>("failure"); // empty: holds
        const QString team = QLatin1String(BuildConfig::signingTeamIdentifier);
        // Passed as int in the data table and cast back to LeafKind in the test.
        const int application = int(CertificateMaker::LeafKind::Application);
        const int installer = int(CertificateMaker::LeafKind::Installer);
        // Only this row has every input right; each row below changes one of them.
        QTest::newRow("the maker's application") << "com.corvane.vestra" << team << application << true << true << "";
        QTest::newRow("another product") << "com.corvane.pelko" << team << application << true << true
                                         << "the identifier is \"com.corvane.pelko\", \"com.corvane.vestra\" is required";
        QTest::newRow("code without identifier") << "" << team << application << true << true << "the code has no identifier";
        QTest::newRow("another team") << "com.corvane.vestra" << "ZZZZZZZZZZ" << application << true << true
                                      << "team is \"ZZZZZZZZZZ\"";
        QTest::newRow("no marker") << "com.corvane.vestra" << team << application << false << true
                                   << "lacks the field 1.2.840.113635.100.6.1.13";
        // The marker flag is set, but an installer leaf still lacks the field the requirement
        // needs.
        QTest::newRow("installer certificate") << "com.corvane.vestra" << team << installer << true << true
                                               << "lacks the field 1.2.840.113635.100.6.1.13";
        QTest::newRow("another anchor") << "com.corvane.vestra" << team << application << true << false
                                        << "does not chain to the trusted anchor";
    }
    void evaluatesEveryClause()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, team);
        QFETCH(int, kind);
        QFETCH(bool, marker);
        QFETCH(bool, ownAnchor);
        QFETCH(QString, failure);
        // Made for every row, but used only when ownAnchor is false.
        const SigningIdentity otherRoot = CertificateMaker::makeRoot(QStringLiteral("Other Root"), validNow()).value();
        const SignerChain chain = chainFor({CertificateMaker::LeafKind(kind), team, QStringLiteral("Corvane Audio"), marker, validNow()},
                                           ownAnchor ? root() : otherRoot);
        // Always the same identifier and the build's team, so that each row's failure comes from
        // the chain or the identifier passed in.
        const Requirement requirement =
            Requirement::parse(teamRequirement(QStringLiteral("com.corvane.vestra"), QLatin1String(BuildConfig::signingTeamIdentifier))).value();
        // The trust settings always name root(), so a chain under otherRoot fails the anchor
        // clause.
        const Refusal refusal = requirement.evaluate(identifier, chain, trust());
        if (failure.isEmpty()) {
            QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        } else {
            QVERIFY(refusal);
            QVERIFY2(refusal->contains(failure), qPrintable(*refusal));
        }
    }
};

QTEST_GUILESS_MAIN(TestRequirement)
#include "test_requirement.moc"
