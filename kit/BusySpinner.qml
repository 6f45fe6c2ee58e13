import QtQuick
import QtQuick.Controls.Basic
import Corvane.Kit

// The suite's small indeterminate progress indicator: the dot ring turning while it runs.
BusyIndicator {
    id: control
    padding: 0
    implicitWidth: 20
    implicitHeight: 20

    contentItem: SpinnerRing {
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
