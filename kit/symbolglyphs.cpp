/*
 * Maps the suite's symbol names to ligature names of the icon font through one fixed table. Both
 * lookups read that same table, so the names listed as known are exactly the names that get a
 * glyph of their own.
 */
#include "kit/symbolglyphs.h"

#include <QHash>

namespace {
const QHash<QString, QString> &table()
{
    // Function-local static, so it is built once on the first call with thread-safe initialization
    // and shared by every later lookup.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("record.circle"), QStringLiteral("radio_button_checked")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("share")},
        {QStringLiteral("waveform.badge.minus"), QStringLiteral("graphic_eq")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("tune")},
        {QStringLiteral("text.quote"), QStringLiteral("format_quote")},
        {QStringLiteral("text.line.first.and.arrowtriangle.forward"), QStringLiteral("subtitles")},
        {QStringLiteral("circle.hexagongrid"), QStringLiteral("hive")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("grid_view")},
        {QStringLiteral("waveform.circle"), QStringLiteral("graphic_eq")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("list_alt")},
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("warning_amber")},
    };
    return glyphs;
}
}

namespace SymbolGlyphs {

QString ligature(const QString &symbolName)
{
    // Any name not in the table, an empty one included, gets the "circle" ligature.
    return table().value(symbolName, QStringLiteral("circle"));
}

QStringList knownSymbols()
{
    // The keys come in the hash's own order, not the order written above.
    return table().keys();
}

}
