import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Hub

// A screen's scrolling column: its items stacked 14 points apart, padded by 24 points, at
// most 720 points wide (padding included) and centred in the space offered.
ScrollView {
    id: scroll
    default property alias content: stack.data

    contentWidth: availableWidth
    contentHeight: stack.implicitHeight + 48
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Item {
        implicitWidth: scroll.availableWidth
        implicitHeight: stack.implicitHeight + 48

        FocusScroller { flickable: scroll.contentItem }

        ColumnLayout {
            id: stack
            readonly property real frameWidth: Math.min(720, scroll.availableWidth)
            // On whole pixels, or every ring and border inside is drawn blurred across two.
            x: Math.round((scroll.availableWidth - frameWidth) / 2) + 24
            y: 24
            width: Math.max(0, frameWidth - 48)
            spacing: 14
        }
    }
}
