import QtQuick
import Corvane.Kit

// The suite's surface for cards and notices: opaque with a border when transparency is reduced
// or contrast increased, otherwise a translucent material with a faint border.
Item {
    id: surface
    property color tint: "transparent"
    property bool interactive: false
    property real cornerRadius: 12

    readonly property color foreground: Kit.primaryForeground

    Rectangle {
        objectName: "glassFill"
        anchors.fill: parent
        radius: surface.cornerRadius
        color: Kit.glassOpaque ? Kit.surface : Qt.rgba(Kit.surface.r, Kit.surface.g, Kit.surface.b, 0.72)
    }
    Rectangle {
        objectName: "glassBorder"
        anchors.fill: parent
        radius: surface.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(surface.foreground.r, surface.foreground.g, surface.foreground.b, Kit.glassBorderOpacity)
        z: 1
    }
}
