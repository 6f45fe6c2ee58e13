pragma Singleton
import QtQuick
import Corvane.Kit

// The hub's text styles, foreground levels and system colours, following the appearance.
// Text sizes are those of the desktop's default font size, scaled with the desktop's setting.
QtObject {
    readonly property int bodySize: Math.round(13 * Kit.fontScale)
    readonly property int captionSize: Math.round(11 * Kit.fontScale)
    readonly property int caption2Size: Math.round(10 * Kit.fontScale)
    readonly property int titleSize: Math.round(15 * Kit.fontScale)
    readonly property int headlineSize: Math.round(17 * Kit.fontScale)

    readonly property color primary: Kit.primaryForeground
    readonly property color secondary: Kit.secondaryForeground
    readonly property color tertiary: Kit.tertiaryForeground
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, Kit.increasedContrast ? 0.3 : 0.1)
    readonly property color groupBackground: Kit.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.7)
    readonly property color sidebarBackground: Kit.dark ? "#10131B" : "#E8EBF2"
    readonly property color selection: Qt.rgba(Kit.brandAccent.r, Kit.brandAccent.g, Kit.brandAccent.b, Kit.dark ? 0.35 : 0.18)

    readonly property color orange: Kit.orange
    readonly property color red: Kit.red
}
