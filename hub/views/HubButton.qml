import QtQuick
import QtQuick.Controls.Basic
import Corvane.Kit
import Corvane.Hub

// The desktop's default push button, pressed by Space, Return or Enter while it has the focus;
// a destructive one shows its title in red.
Button {
    id: control
    property bool destructive: false

    /// Takes the focus, showing the ring only when the focus is the keyboard's.
    function focusFrom(keyboard: bool) {
        forceActiveFocus(keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    ButtonKeys.enabled: true

    font.pixelSize: HubStyle.bodySize
    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.destructive ? HubStyle.red : HubStyle.primary
        opacity: control.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 24
        radius: 6
        color: control.down ? Qt.rgba(HubStyle.primary.r, HubStyle.primary.g, HubStyle.primary.b, 0.16)
                            : Qt.rgba(HubStyle.primary.r, HubStyle.primary.g, HubStyle.primary.b, Kit.dark ? 0.1 : 0.06)
        border.width: 1
        border.color: HubStyle.separator
        opacity: control.enabled ? 1 : 0.6
    }
    FocusRing {
        visible: control.visualFocus
        controlRadius: 6
    }
}
