import QtQuick
import Corvane.Kit

// The focus indicator the desktop draws: an accent outline just outside its parent control.
// Buttons, switches and lists show it while their focus came from the keyboard (`visualFocus`),
// text fields while they have the focus at all.
Rectangle {
    objectName: "focusRing"
    /// The control's own corner radius; the ring keeps the same shape, 3 points further out.
    property real controlRadius: 0

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Kit.brandAccent
    Accessible.ignored: true
}
