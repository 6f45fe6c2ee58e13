import QtQuick
import Corvane.Kit

// A product's tile: its symbol (the brand mark for the hub) on a dark gradient.
Item {
    id: tile
    property string product: "hub"
    property real size: 48

    readonly property color glyphColor: Kit.glyphColor(product)
    readonly property string accessibleName: Kit.displayName(product)

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: accessibleName

    // Drawn rather than a gradient rectangle: the software renderer does not antialias the
    // rounded corners of a gradient fill.
    Canvas {
        objectName: "tileBackground"
        anchors.fill: parent
        antialiasing: true
        readonly property real radius: tile.size * 0.23
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onRadiusChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const gradient = ctx.createLinearGradient(0, 0, 0, height)
            gradient.addColorStop(0, "#1A2030")
            gradient.addColorStop(1, "#0B0E14")
            ctx.fillStyle = gradient
            ctx.beginPath()
            ctx.roundedRect(0, 0, width, height, radius, radius)
            ctx.fill()
        }
    }
    SymbolIcon {
        objectName: "tileSymbol"
        visible: !Kit.isHub(tile.product)
        anchors.centerIn: parent
        name: Kit.symbolName(tile.product)
        size: tile.size * 0.42
        font.weight: Font.Medium
        color: tile.glyphColor
    }
    CorvaneMark {
        objectName: "tileMark"
        visible: Kit.isHub(tile.product)
        anchors.centerIn: parent
        width: tile.size * 0.55
        height: tile.size * 0.44
        lineWidth: tile.size * 0.065
        color: tile.glyphColor
    }
    Rectangle {
        objectName: "tileBorder"
        anchors.fill: parent
        radius: tile.size * 0.23
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(tile.glyphColor.r, tile.glyphColor.g, tile.glyphColor.b, 0.3)
    }
}
