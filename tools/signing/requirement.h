#pragma once

#include "tools/signing/checked.h"

#include <QList>
#include <QString>

class TrustSettings;
struct SignerChain;

/**
 * @brief A code requirement: clauses joined by `and`, each of which must hold.
 *
 * Only this grammar is understood; any other text is refused, never partly applied:
 * ```
 * requirement := clause { "and" clause }
 * clause      := "anchor" "apple" "generic"                      -- chains to the trust anchor
 *              | "identifier" STRING                             -- the signed identifier
 *              | "certificate" "leaf" "[" "subject.OU" "]" "=" STRING
 *              | "certificate" "leaf" "[" "field." OID "]" "exists"
 * STRING      := '"' { any character but '"' and '\', or '\"' or '\\' } '"'
 * ```
 */
class Requirement
{
public:
    /// Parses requirement text (without the leading "=" of the command line).
    [[nodiscard]] static Checked<Requirement> parse(const QString &text);

    /// Why a signature by `chain` over code with `identifier` fails the requirement; none when
    /// it holds. `identifier` is empty for code that has none (images, packages).
    [[nodiscard]] Refusal evaluate(const QString &identifier, const SignerChain &chain, const TrustSettings &trust) const;

    enum class Kind { Anchor, Identifier, LeafSubjectOU, LeafFieldExists };
    struct Clause {
        Kind kind;
        QString value; ///< the identifier, the OU, or the dotted object identifier
        friend bool operator==(const Clause &, const Clause &) = default;
    };
    [[nodiscard]] const QList<Clause> &clauses() const { return m_clauses; }

private:
    QList<Clause> m_clauses;
};
