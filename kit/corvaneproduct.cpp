/*
 * Maps each product case to its identifier string and, for the six suite applications, to a row of
 * display name, monogram, summary, symbol and accent colour. The hub has no row, so each of its
 * lookups falls back to brand-wide values. Lookups go through the identifier: rawValue indexes the
 * identifier array by case, and rowFor searches the rows for that string. JSON encoding is the
 * bare identifier, and decoding accepts only an identifier that names a product.
 */
#include "kit/corvaneproduct.h"

#include "kit/corvanepalette.h"
#include "platform/jsondecoder.h"

#include <array>

namespace {

// Must follow the order of the Case enum: rawValue indexes this array by case and fromRawValue
// turns a position back into Case(i).
constexpr std::array<QLatin1StringView, 7> identifiers{
    QLatin1StringView("vestra"), QLatin1StringView("pelko"), QLatin1StringView("ombrel"),
    QLatin1StringView("lumo"),   QLatin1StringView("dalmir"), QLatin1StringView("yelvan"),
    QLatin1StringView("hub"),
};

// Rows exist for the six suite applications only; the hub takes the fallbacks.
struct Row {
    QLatin1StringView identifier;
    const char *displayName;
    const char *monogram;
    const char *summary;
    const char *symbolName;
    DynamicColor accent;
};

// Matched by identifier, not by position, so the order here is free, but each identifier must be
// spelt exactly as in the array above.
constexpr std::array<Row, 6> rows{{
    {QLatin1StringView("vestra"), "Vestra", "Ve", "System and app audio recorder", "record.circle", {0xFF70D8, 0xA8187A}},
    {QLatin1StringView("pelko"), "Pelko", "Pe", "Virtual audio devices and routing",
     "point.3.connected.trianglepath.dotted", {0x61A8FF, 0x2966C7}},
    {QLatin1StringView("ombrel"), "Ombrel", "Om", "On-device noise removal for calls", "waveform.badge.minus",
     {0x45D6DA, 0x0C7580}},
    {QLatin1StringView("lumo"), "Lumo", "Lu", "Per-app volume, output, and equalizer", "slider.horizontal.3",
     {0xF4B860, 0x98601E}},
    {QLatin1StringView("dalmir"), "Dalmir", "Da", "Local transcription and media editing", "text.quote",
     {0x90DCA6, 0x297644}},
    {QLatin1StringView("yelvan"), "Yelvan", "Ye", "Voice-following teleprompter and presentation",
     "text.line.first.and.arrowtriangle.forward", {0xFF9D86, 0xAD4933}},
}};

// A linear search of six rows; the hub and any case without a row give nullptr, which each caller
// turns into its fallback.
const Row *rowFor(const CorvaneProduct &product)
{
    const QString id = product.rawValue();
    for (const Row &row : rows)
        if (row.identifier == id)
            return &row;
    return nullptr;
}

} // namespace

std::optional<CorvaneProduct> CorvaneProduct::fromRawValue(QStringView identifier)
{
    // An exact, case-sensitive comparison; a string with surrounding spaces or different capitals
    // matches nothing and gives nullopt.
    for (size_t i = 0; i < identifiers.size(); ++i)
        if (identifier == identifiers[i])
            return CorvaneProduct(Case(i));
    return std::nullopt;
}

const QList<CorvaneProduct> &CorvaneProduct::suite()
{
    // The hub is left out, so callers that iterate suite() or allCases() see only the six
    // applications.
    static const QList<CorvaneProduct> list{Vestra, Pelko, Ombrel, Lumo, Dalmir, Yelvan};
    return list;
}

QString CorvaneProduct::rawValue() const
{
    return identifiers[m_case];
}

QString CorvaneProduct::displayName() const
{
    const Row *row = rowFor(*this);
    return row ? QString::fromUtf8(row->displayName) : QStringLiteral("Corvane");
}

QString CorvaneProduct::monogram() const
{
    const Row *row = rowFor(*this);
    return row ? QString::fromUtf8(row->monogram) : QStringLiteral("Cv");
}

QString CorvaneProduct::summary() const
{
    const Row *row = rowFor(*this);
    return row ? QString::fromUtf8(row->summary) : QStringLiteral("Installs and updates the suite");
}

QString CorvaneProduct::symbolName() const
{
    const Row *row = rowFor(*this);
    return row ? QString::fromUtf8(row->symbolName) : QStringLiteral("circle.hexagongrid");
}

QString CorvaneProduct::bundleIdentifier() const
{
    return QStringLiteral("com.corvane.") + rawValue();
}

QString CorvaneProduct::appBundleName() const
{
    if (isHub())
        return QStringLiteral("Corvane.app");
    // An application's bundle name is the prefix, its display name and ".app"; the hub is checked
    // first because its display name is the fallback brand word, which would appear twice.
    return QStringLiteral("Corvane ") + displayName() + QStringLiteral(".app");
}

DynamicColor CorvaneProduct::accent() const
{
    const Row *row = rowFor(*this);
    // The hub, having no row, takes the brand accent.
    return row ? row->accent : CorvanePalette::brandAccent;
}

DynamicColor CorvaneProduct::glyphColor() const
{
    // The dark value in both appearances, so a glyph keeps one colour whatever the desktop's
    // appearance.
    return DynamicColor::fixed(accent().dark);
}

LinearGradient CorvaneProduct::gradient() const
{
    // For the hub both stops are the brand accent, so its gradient is flat.
    return {accent(), CorvanePalette::brandAccent};
}

QJsonValue CorvaneProduct::toJson() const
{
    return rawValue();
}

CorvaneProduct CorvaneProduct::fromJson(const QJsonValue &value, const QString &path)
{
    const QString identifier = JsonDecoder::string(value, path);
    const std::optional<CorvaneProduct> product = fromRawValue(identifier);
    // An identifier that is a string but names no product is reported as corrupted data, with the
    // offending string in the message.
    if (!product)
        JsonDecoder::fail(DecodingError::Kind::DataCorrupted, path,
                          QStringLiteral("Cannot initialize CorvaneProduct from invalid String value %1").arg(identifier));
    return *product;
}
