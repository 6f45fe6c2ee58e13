import QtQuick
import Corvane.Kit

// A suite symbol, drawn as a ligature of the icon font.
Text {
    property string name
    property real size: 16

    text: Kit.symbol(name)
    font.family: Kit.symbolFontFamily
    font.pixelSize: size
    Accessible.ignored: true
}
