import QtQuick
import Corvane.Kit

// The suite's small indeterminate progress indicator: the dot ring turning while it runs, and
// only while it can be seen.
Item {
    id: control
    property bool running: true

    implicitWidth: 20
    implicitHeight: 20
    Accessible.role: Accessible.Indicator

    SpinnerRing {
        anchors.fill: parent
        visible: control.running
        // Turned as a whole, smoothly, rather than drawn again for every frame.
        smooth: true
        RotationAnimator on rotation {
            running: control.running && control.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
