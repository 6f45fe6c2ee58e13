#pragma once

#include "kit/dynamiccolor.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

/**
 * @brief One product of the suite: the six applications and the hub.
 *
 * A product's identifier is its wire form everywhere (bundle identifiers, URLs, catalogue
 * keys); products are never stored or sent as numbers. Equality and hashing go through
 * the identifier. All members are pure and thread-safe.
 */
class CorvaneProduct
{
    Q_GADGET
public:
    enum Case : quint8 { Vestra, Pelko, Ombrel, Lumo, Dalmir, Yelvan, Hub };
    Q_ENUM(Case)

    constexpr CorvaneProduct(Case c) : m_case(c) {} // NOLINT: a case is a product

    /// The product whose identifier is exactly `identifier` (case-sensitive, untrimmed).
    [[nodiscard]] static std::optional<CorvaneProduct> fromRawValue(QStringView identifier);
    /// The six suite applications in declaration order; the hub is not among them.
    [[nodiscard]] static const QList<CorvaneProduct> &suite();
    [[nodiscard]] static const QList<CorvaneProduct> &allCases() { return suite(); }

    [[nodiscard]] constexpr Case value() const { return m_case; }
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString id() const { return rawValue(); }
    [[nodiscard]] bool isHub() const { return rawValue() == QLatin1String("hub"); }

    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QString monogram() const;
    [[nodiscard]] QString summary() const;
    [[nodiscard]] QString symbolName() const;
    [[nodiscard]] QString bundleIdentifier() const;
    [[nodiscard]] QString appBundleName() const;
    [[nodiscard]] DynamicColor accent() const;
    /// The dark accent value, the same in both appearances.
    [[nodiscard]] DynamicColor glyphColor() const;
    /// From the product's accent to the brand accent.
    [[nodiscard]] LinearGradient gradient() const;

    /// The bare identifier string.
    [[nodiscard]] QJsonValue toJson() const;
    /// Strict: only a string naming a product; anything else throws a DataCorrupted or
    /// TypeMismatch DecodingError (see platform/jsondecoder.h).
    [[nodiscard]] static CorvaneProduct fromJson(const QJsonValue &value, const QString &path = {});

    friend bool operator==(const CorvaneProduct &a, const CorvaneProduct &b) { return a.rawValue() == b.rawValue(); }

private:
    Case m_case;
};

[[nodiscard]] inline size_t qHash(const CorvaneProduct &product, size_t seed = 0)
{
    return qHash(product.rawValue(), seed);
}
