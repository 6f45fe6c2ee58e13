import QtQuick
import Corvane.Kit

// A suite symbol, drawn as a ligature of the icon font. Hidden, it asks nothing of that font:
// opening and unpacking it costs milliseconds the first frame need not wait for.
Text {
    property string name
    // In points, fractions kept: fonts are made in whole pixels only, so the glyph is set at the
    // nearest whole size and scaled about its centre by what remains.
    property real size: 16
    readonly property int wholeSize: Math.max(1, Math.round(size))

    text: visible ? Kit.symbol(name) : ""
    font.family: visible ? Kit.symbolFontFamily : ""
    font.pixelSize: wholeSize
    scale: size / wholeSize
    Accessible.ignored: true
}
