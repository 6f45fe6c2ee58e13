/*
 * Parses a small requirement language into clauses joined by "and", and checks every clause
 * against a signer chain, the code identifier and the trust settings. Parser tokenizes on demand:
 * next() skips spaces and yields a word, a quoted string, one of "[", "]" or "=", or End. clause()
 * reads exactly one clause from those tokens. The first error is stored in m_error and never
 * replaced, so a lexing error surfaces even when a later check also fails. parse alternates
 * clause() and more() until the text ends, and evaluate stops at the first clause that does not
 * hold.
 */
#include "requirement.h"

#include "tools/signing/certificate.h"
#include "tools/signing/trustsettings.h"

#include <QRegularExpression>

namespace {
// position is the offset, in QString units, where the token starts after leading spaces. End also
// marks a lexing error, told apart only by the parser's m_error.
struct Token {
    enum Type { Word, String, Punctuation, End } type;
    QString text;
    qsizetype position;
};

class Parser
{
public:
    explicit Parser(const QString &text) : m_text(text) {}

    // Four forms are read: "anchor" followed by two fixed words, "identifier" with a quoted
    // string, "certificate leaf[subject.OU] =" with a quoted string, and "certificate
    // leaf[field.N.N...] exists". Since '.' is a word character, "subject.OU" arrives as one word.
    Checked<Requirement::Clause> clause()
    {
        const Token first = next();
        // next() sets m_error on a bad character or an unclosed string, so checking here reports
        // that error instead of an expected-token message.
        if (!m_error.isEmpty())
            return fail();
        if (isWord(first, "anchor")) {
            if (!expectWord("apple") || !expectWord("generic"))
                return fail();
            return Requirement::Clause{Requirement::Kind::Anchor, {}};
        }
        if (isWord(first, "identifier")) {
            const Token value = next();
            if (value.type != Token::String)
                return expected("a quoted identifier", value);
            return Requirement::Clause{Requirement::Kind::Identifier, value.text};
        }
        if (isWord(first, "certificate")) {
            if (!expectWord("leaf") || !expectPunctuation('['))
                return fail();
            const Token field = next();
            if (field.type != Token::Word)
                return expected("a certificate field", field);
            if (!expectPunctuation(']'))
                return fail();
            if (field.text == QLatin1String("subject.OU")) {
                if (!expectPunctuation('='))
                    return fail();
                const Token value = next();
                if (value.type != Token::String)
                    return expected("a quoted organisational unit", value);
                return Requirement::Clause{Requirement::Kind::LeafSubjectOU, value.text};
            }
            // The field must be "field." and a dotted number with at least two arcs, a first arc
            // of 0 to 2 and no leading zeros. "field.1.2.3" captures "1.2.3", while "field.1.02"
            // and "field.3.1" are refused.
            static const QRegularExpression oid(QStringLiteral("^field\\.([0-2](\\.(0|[1-9][0-9]*))+)$"));
            const QRegularExpressionMatch match = oid.match(field.text);
            if (!match.hasMatch()) {
                m_error = QStringLiteral("the certificate field \"%1\" at position %2 is not supported")
                              .arg(field.text).arg(field.position);
                return fail();
            }
            if (!expectWord("exists"))
                return fail();
            // Only the dotted number is kept, and evaluate hands it to hasExtension as Latin-1.
            return Requirement::Clause{Requirement::Kind::LeafFieldExists, match.captured(1)};
        }
        return expected("\"anchor\", \"identifier\" or \"certificate\"", first);
    }

    /// True after "and", false at the end; anything else is an error.
    bool more()
    {
        // A lexing error also returns End, but with m_error set, so it falls through. expected()
        // keeps the earlier error, and more() returns false, which parse then catches through
        // error().
        const Token token = next();
        if (token.type == Token::End && m_error.isEmpty())
            return false;
        if (!isWord(token, "and"))
            expected("\"and\" or the end", token);
        return m_error.isEmpty();
    }

    [[nodiscard]] const QString &error() const { return m_error; }

private:
    static bool isWord(const Token &token, const char *word)
    {
        return token.type == Token::Word && token.text == QLatin1String(word);
    }

    Checked<Requirement::Clause> fail() { return Checked<Requirement::Clause>::failure(m_error); }

    Checked<Requirement::Clause> expected(const QString &what, const Token &token)
    {
        // The first error wins, so a cascade of later failures never hides its cause.
        if (m_error.isEmpty()) {
            m_error = token.type == Token::End
                ? QStringLiteral("expected %1 at the end").arg(what)
                : QStringLiteral("expected %1 at position %2, found \"%3\"").arg(what).arg(token.position).arg(token.text);
        }
        return fail();
    }

    bool expectWord(const char *word)
    {
        const Token token = next();
        if (!isWord(token, word))
            expected(QStringLiteral("\"%1\"").arg(QLatin1String(word)), token);
        return m_error.isEmpty();
    }

    bool expectPunctuation(char c)
    {
        const Token token = next();
        if (token.type != Token::Punctuation || token.text != QLatin1Char(c))
            expected(QStringLiteral("\"%1\"").arg(QLatin1Char(c)), token);
        return m_error.isEmpty();
    }

    Token next()
    {
        while (m_position < m_text.size() && m_text[m_position].isSpace())
            ++m_position;
        const qsizetype start = m_position;
        if (m_position == m_text.size())
            return {Token::End, {}, start};
        const QChar c = m_text[m_position];
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('=')) {
            ++m_position;
            return {Token::Punctuation, QString(c), start};
        }
        if (c == QLatin1Char('"'))
            return quoted(start);
        // Only ASCII letters, digits, '.', '_' and '-' count. Any other character, such as "(", is
        // caught by the check below.
        const auto isWordCharacter = [](QChar ch) {
            return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
                || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char('_')
                || ch == QLatin1Char('-');
        };
        while (m_position < m_text.size() && isWordCharacter(m_text[m_position]))
            ++m_position;
        // No word character was taken, and the character is neither punctuation nor a quote, so
        // the text is refused here.
        if (m_position == start) {
            m_error = QStringLiteral("unexpected \"%1\" at position %2").arg(c).arg(start);
            return {Token::End, {}, start};
        }
        return {Token::Word, m_text.mid(start, m_position - start), start};
    }

    Token quoted(qsizetype start)
    {
        QString value;
        for (++m_position; m_position < m_text.size(); ++m_position) {
            const QChar c = m_text[m_position];
            if (c == QLatin1Char('"')) {
                ++m_position;
                return {Token::String, value, start};
            }
            if (c == QLatin1Char('\\')) {
                const QChar escaped = m_position + 1 < m_text.size() ? m_text[m_position + 1] : QChar();
                if (escaped != QLatin1Char('"') && escaped != QLatin1Char('\\')) {
                    m_error = QStringLiteral("unsupported escape at position %1").arg(m_position);
                    return {Token::End, {}, start};
                }
                value += escaped;
                ++m_position;
                continue;
            }
            value += c;
        }
        // The text ended without a closing quote.
        m_error = QStringLiteral("the string at position %1 is not closed").arg(start);
        return {Token::End, {}, start};
    }

    // This is a reference to the caller's string, so a Parser must not outlive the text it was
    // built with, as parse ensures.
    const QString &m_text;
    qsizetype m_position = 0;
    QString m_error;
};
}

Checked<Requirement> Requirement::parse(const QString &text)
{
    const auto fail = [](const QString &reason) {
        return Checked<Requirement>::failure(QStringLiteral("the requirement cannot be parsed: %1").arg(reason));
    };
    Parser parser(text);
    Requirement requirement;
    // At least one clause is required: empty text makes clause() see End and fail with "expected
    // ... at the end".
    do {
        Checked<Clause> clause = parser.clause();
        if (!clause)
            return fail(clause.error());
        requirement.m_clauses.append(clause.value());
    } while (parser.more());
    // more() returns false both at the end and on an error, and only m_error tells the two apart.
    if (!parser.error().isEmpty())
        return fail(parser.error());
    return requirement;
}

Refusal Requirement::evaluate(const QString &identifier, const SignerChain &chain, const TrustSettings &trust) const
{
    const Certificate &leaf = chain.leaf();
    // Every clause must hold. They are checked in written order, and the first failure is
    // returned.
    for (const Clause &clause : m_clauses) {
        switch (clause.kind) {
        case Kind::Anchor:
            if (!(chain.anchor() == trust.anchor()))
                return QStringLiteral("the signature does not chain to the trusted anchor");
            break;
        case Kind::Identifier:
            if (identifier != clause.value)
                return identifier.isEmpty()
                    ? QStringLiteral("the code has no identifier, \"%1\" is required").arg(clause.value)
                    : QStringLiteral("the identifier is \"%1\", \"%2\" is required").arg(identifier, clause.value);
            break;
        case Kind::LeafSubjectOU: {
            const QList<QString> units = leaf.organizationalUnits();
            // Exactly one organisational unit is accepted, so a leaf with units "A" and "B" fails
            // a clause asking for "A". The message lists the units joined by commas.
            if (units.size() != 1 || units.front() != clause.value)
                return QStringLiteral("the signing certificate's team is \"%1\", \"%2\" is required")
                    .arg(units.join(QLatin1Char(',')), clause.value);
            break;
        }
        case Kind::LeafFieldExists:
            if (!leaf.hasExtension(clause.value.toLatin1().constData()))
                return QStringLiteral("the signing certificate lacks the field %1").arg(clause.value);
            break;
        }
    }
    return std::nullopt;
}
