import QtQuick
import QtQuick.Controls.Basic
import Corvane.Kit

// The desktop's switch, with the suite's focus ring around its track.
Switch {
    id: control

    FocusRing {
        parent: control.indicator
        visible: control.visualFocus
        controlRadius: height / 2
    }
}
