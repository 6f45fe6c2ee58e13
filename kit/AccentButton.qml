import QtQuick
import Corvane.Kit
import QtQuick.Controls.Basic

// The suite's capsule button in an accent colour.
Button {
    id: control
    property color accent: Kit.brandAccent

    font.pixelSize: Math.round(13 * Kit.fontScale)
    font.weight: Font.DemiBold
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    implicitWidth: Math.max(120, implicitContentWidth + leftPadding + rightPadding)
    opacity: enabled ? 1 : 0.5
    scale: down ? 0.98 : 1

    contentItem: Text {
        text: control.text
        font: control.font
        color: Kit.accentButtonText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: control.accent
    }
    FocusRing {
        visible: control.visualFocus
        controlRadius: height / 2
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
