pragma Singleton
import QtQuick
import Corvane.Kit

// The hub's text styles, foreground levels and system colours, following the appearance.
QtObject {
    readonly property int bodySize: 13
    readonly property int captionSize: 11
    readonly property int caption2Size: 10
    readonly property int titleSize: 15

    readonly property color primary: Kit.primaryForeground
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, Kit.increasedContrast ? 0.75 : 0.55)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, Kit.increasedContrast ? 0.6 : 0.35)
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, Kit.increasedContrast ? 0.3 : 0.1)
    readonly property color groupBackground: Kit.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.7)
    readonly property color sidebarBackground: Kit.dark ? "#10131B" : "#E8EBF2"
    readonly property color selection: Qt.rgba(Kit.brandAccent.r, Kit.brandAccent.g, Kit.brandAccent.b, Kit.dark ? 0.35 : 0.18)

    readonly property color orange: Kit.dark ? "#FF9F0A" : "#FF9500"
    readonly property color red: Kit.dark ? "#FF453A" : "#FF3B30"
}
