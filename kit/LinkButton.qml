import QtQuick
import Corvane.Kit

// A link in running text: opens its address with the desktop's handler when pressed, and is
// underlined while the pointer is over it or it has the focus. Only the keyboard focuses it.
PlainButton {
    id: link
    property url url

    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    ringRadius: 2
    takesFocusOnPress: false
    cursorShape: Qt.PointingHandCursor
    font.underline: hovered || activeFocus

    Accessible.role: Accessible.Link
    onClicked: Qt.openUrlExternally(url)
}
