import QtQuick
import Corvane.Kit

// A button of Qt Quick items alone: its title, pressed with the mouse or with Space, Return or
// Enter while it has the focus, and the focus ring while that focus came from the keyboard. Like
// the desktop's buttons it takes the focus when pressed, without a ring, unless it is told not to
// (a link takes the focus from the keyboard only).
Item {
    id: control
    property string text
    property font font
    property color color: Kit.primaryForeground
    property real leftPadding: 8
    property real rightPadding: 8
    property real topPadding: 6
    property real bottomPadding: 6
    /// The corner radius the focus ring follows.
    property real ringRadius: 4
    property bool takesFocusOnPress: true
    property alias cursorShape: area.cursorShape
    readonly property alias contentItem: label
    readonly property bool hovered: area.containsMouse
    readonly property bool down: (area.pressed && area.containsPress) || keyHeld
    readonly property bool visualFocus: activeFocus && focusReason !== Qt.MouseFocusReason

    property bool keyHeld: false
    /// Why it has the keys, as the desktop's controls tell it: the pointer's press, or else the
    /// keyboard. Whoever hands the keys back (a menu that closes) hands the reason back with them.
    property int focusReason: Qt.TabFocusReason

    signal clicked()

    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) { focusReason = Qt.TabFocusReason; keyHeld = false }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    /// Takes the focus, showing the ring only when the focus is the keyboard's.
    function focusFrom(keyboard: bool) {
        forceActiveFocus(keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
        focusReason = keyboard ? Qt.TabFocusReason : Qt.MouseFocusReason
    }

    ButtonKeys.enabled: true

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            keyHeld = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && keyHeld) {
            keyHeld = false
            event.accepted = true
            clicked()
        }
    }

    Text {
        id: label
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.text
        font: control.font
        color: control.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    MouseArea {
        id: area
        anchors.fill: parent
        containmentMask: control.containmentMask
        hoverEnabled: true
        onPressed: {
            if (!control.takesFocusOnPress)
                return
            control.focusReason = Qt.MouseFocusReason
            control.forceActiveFocus(Qt.MouseFocusReason)
        }
        onClicked: control.clicked()
    }
    FocusRing {
        visible: control.visualFocus
        controlRadius: control.ringRadius
    }
}
