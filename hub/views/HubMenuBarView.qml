import QtQuick
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// The window's menu bar and its open menu, drawn over the window's content in the window's
// palette. Its state and keys are HubMenuBar's; this only draws and forwards the pointer.
HubMenuBar {
    id: bar
    objectName: "menuBar"
    // Taller only when the desktop's text is.
    implicitHeight: Math.max(40, Math.ceil(metrics.height) + 12)
    // Above the content, which the open menu covers.
    z: 1
    Accessible.role: Accessible.MenuBar

    // The menus' text is the window's body text, following the desktop's font size.
    FontMetrics {
        id: metrics
        font.pixelSize: HubStyle.bodySize
    }

    // While a menu is open, a press anywhere but on it or a title closes it.
    MouseArea {
        width: bar.Window.width
        height: bar.Window.height
        enabled: bar.openIndex >= 0
        onPressed: bar.close()
    }

    Rectangle {
        anchors.fill: parent
        color: bar.palette.button
    }

    // The entries' shortcuts work while the window has the keys, menus open or not.
    Repeater {
        model: bar.shortcutActions

        delegate: Item {
            id: binding
            required property HubMenuAction modelData
            Shortcut {
                sequence: binding.modelData.shortcut
                enabled: binding.modelData.enabled
                onActivated: binding.modelData.trigger()
            }
        }
    }

    Row {
        id: titles
        height: parent.height

        Repeater {
            id: titleRepeater
            model: bar.menus

            delegate: Rectangle {
                id: title
                required property int index
                required property HubMenu modelData
                readonly property HubMenu menu: modelData
                readonly property bool highlighted: bar.openIndex === index || pointer.containsMouse

                objectName: "menuTitle"
                width: label.implicitWidth + 28
                height: titles.height
                color: highlighted ? bar.palette.mid : "transparent"
                Accessible.role: Accessible.MenuItem
                Accessible.name: menu.text
                // The keys stay with the bar, so assistive technologies follow the menu that is
                // open and the entry that is highlighted through this state.
                Accessible.focused: bar.openIndex === index && bar.currentIndex < 0
                Accessible.onPressAction: bar.toggle(index)

                Text {
                    id: label
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.StyledText
                    text: title.menu.styledText
                    font: metrics.font
                    color: bar.palette.buttonText
                    Accessible.ignored: true
                }

                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    onPressed: bar.toggle(title.index)
                    onEntered: bar.hoverTitle(title.index)
                }
            }
        }
    }

    Rectangle {
        id: popup
        readonly property Item title: bar.openIndex >= 0 ? titleRepeater.itemAt(bar.openIndex) : null
        readonly property HubMenu menu: bar.openIndex >= 0 ? bar.menus[bar.openIndex] : null

        objectName: "openMenu"
        visible: menu !== null
        x: title ? Math.max(0, Math.min(title.x, bar.Window.width - width)) : 0
        y: bar.height
        width: Math.max(200, entries.implicitWidth)
        height: entries.implicitHeight
        color: bar.palette.window
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu ? menu.text : ""

        // Presses between the entries stay with the menu.
        MouseArea {
            anchors.fill: parent
        }

        // As wide as its widest entry asks.
        ColumnLayout {
            id: entries
            width: popup.width
            spacing: 0

            Repeater {
                model: popup.menu ? popup.menu.actions : []

                delegate: Item {
                    id: entry
                    required property int index
                    required property HubMenuAction modelData
                    readonly property HubMenuAction action: modelData
                    readonly property bool highlighted: bar.currentIndex === index

                    Layout.fillWidth: true
                    implicitWidth: action.separator ? 192 : label.implicitWidth + 12
                                                            + (shortcut.visible ? 32 + shortcut.implicitWidth : 0)
                    implicitHeight: action.separator ? 13 : bar.height

                    Rectangle {
                        objectName: "menuSeparator"
                        visible: entry.action.separator
                        x: 2
                        width: parent.width - 4
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: bar.palette.mid
                        Accessible.role: Accessible.Separator
                    }

                    Item {
                        id: row
                        // As desktop menus draw the entry the keys or the pointer are on: filled
                        // with the accent, its text in the colour that reads on it.
                        readonly property bool lit: entry.highlighted || (pointer.pressed && entry.action.enabled)
                        readonly property color textColor: !entry.action.enabled ? HubStyle.tertiary
                                                           : lit ? bar.palette.highlightedText
                                                                 : bar.palette.windowText
                        objectName: "menuEntry"
                        anchors.fill: parent
                        visible: !entry.action.separator
                        enabled: entry.action.enabled
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: entry.action.text
                        Accessible.description: entry.action.shortcutText
                        Accessible.focused: entry.highlighted
                        Accessible.onPressAction: bar.activate(entry.index)

                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 1
                            color: row.lit ? bar.palette.highlight : "transparent"
                        }
                        Text {
                            id: label
                            x: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.action.text
                            font: metrics.font
                            color: row.textColor
                            Accessible.ignored: true
                        }
                        Text {
                            id: shortcut
                            objectName: "menuShortcut"
                            anchors.right: parent.right
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            visible: text !== ""
                            text: entry.action.shortcutText
                            font: metrics.font
                            color: row.textColor
                            Accessible.ignored: true
                        }
                    }

                    // Over disabled entries and separators too: there the highlight goes away.
                    MouseArea {
                        id: pointer
                        anchors.fill: parent
                        hoverEnabled: true
                        onContainsMouseChanged: bar.hoverEntry(entry.index, containsMouse)
                        onClicked: bar.activate(entry.index)
                    }
                }
            }
        }

        // The outline over the entries' highlight.
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: bar.palette.dark
        }
    }
}
