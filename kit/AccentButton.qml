import QtQuick
import Corvane.Kit

// The suite's capsule button in an accent colour.
PlainButton {
    id: control
    property color accent: Kit.brandAccent

    font.pixelSize: Math.round(13 * Kit.fontScale)
    font.weight: Font.DemiBold
    color: Kit.accentButtonText
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    implicitWidth: Math.max(120, contentItem.implicitWidth + leftPadding + rightPadding)
    opacity: enabled ? 1 : 0.5
    scale: down ? 0.98 : 1
    ringRadius: height / 2

    Rectangle {
        z: -1
        anchors.fill: parent
        radius: height / 2
        color: control.accent
    }
    // Presses count only inside the capsule.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = control.height / 2
            const cx = Math.max(r, Math.min(control.width - r, point.x))
            return (point.x - cx) * (point.x - cx) + (point.y - r) * (point.y - r) <= r * r
        }
    }
}
