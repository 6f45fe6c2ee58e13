import QtQuick
import QtQuick.Controls.Basic
import Corvane.Hub

// A menu of the menu bar; each entry shows its shortcut at its end, as desktop menus do.
Menu {
    delegate: MenuItem {
        id: entry
        readonly property string shortcutText: entry.action ? ShortcutText.of(entry.action.shortcut) : ""

        contentItem: Item {
            implicitWidth: title.implicitWidth + (shortcut.text !== "" ? 32 + shortcut.implicitWidth : 0)
            implicitHeight: Math.max(title.implicitHeight, shortcut.implicitHeight)

            Text {
                id: title
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: entry.palette.windowText
            }
            Text {
                id: shortcut
                objectName: "menuShortcut"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: entry.shortcutText
                font: entry.font
                color: entry.palette.windowText
            }
        }
    }
}
