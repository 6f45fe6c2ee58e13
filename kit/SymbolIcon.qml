import QtQuick
import Corvane.Kit

// A suite symbol, drawn as a ligature of the icon font. Hidden, it asks nothing of that font:
// opening and unpacking it costs milliseconds the first frame need not wait for.
Text {
    property string name
    property real size: 16

    text: visible ? Kit.symbol(name) : ""
    font.family: visible ? Kit.symbolFontFamily : ""
    font.pixelSize: size
    Accessible.ignored: true
}
