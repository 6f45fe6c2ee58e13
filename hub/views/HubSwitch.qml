import QtQuick
import QtQuick.Controls.Basic
import Corvane.Kit
import Corvane.Hub

// The suite's switch: a capsule track, the accent colour when on, a white knob held inside the
// track; the suite's focus ring around the track. Space, Return and Enter toggle it.
Switch {
    id: control
    ButtonKeys.enabled: true
    padding: 0
    spacing: 0
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Kit.brandAccent
                               : Qt.rgba(HubStyle.primary.r, HubStyle.primary.g, HubStyle.primary.b, Kit.dark ? 0.25 : 0.15)
        border.width: control.checked ? 0 : 1
        border.color: HubStyle.separator
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            objectName: "switchKnob"
            readonly property real inset: 2
            width: parent.height - 2 * inset
            height: width
            radius: width / 2
            y: inset
            x: inset + control.visualPosition * (parent.width - width - 2 * inset)
            color: "#FFFFFF"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, control.down ? 0.25 : 0.12)
            Behavior on x {
                enabled: !Kit.reduceMotion && !control.down
                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
            }
        }

        FocusRing {
            visible: control.visualFocus
            controlRadius: parent.radius
        }
    }
    // The title stands beside the switch, in the form's own label.
    contentItem: Item {}
}
