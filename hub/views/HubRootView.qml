import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// The signed-in window: the screens in a sidebar, the chosen one beside it under a toolbar
// with its title and the update check.
Item {
    id: root
    objectName: "hubRootView"
    required property HubModel model
    property AccountActions account: null
    /// The window's title.
    readonly property string title: presenter.title

    RootViewPresenter {
        id: presenter
        model: root.model
    }

    Rectangle {
        anchors.fill: parent
        color: Kit.background
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: Rectangle {
            implicitWidth: 1
            color: HubStyle.separator
        }

        Rectangle {
            SplitView.minimumWidth: 180
            SplitView.preferredWidth: 200
            color: HubStyle.sidebarBackground

            // One stop of the Tab chain, as a desktop list is: the arrows move the selection.
            Control {
                id: sidebar
                objectName: "sidebar"
                anchors.fill: parent
                anchors.topMargin: 12
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                padding: 0
                focus: true
                focusPolicy: Qt.StrongFocus
                Keys.onUpPressed: presenter.moveSelection(-1)
                Keys.onDownPressed: presenter.moveSelection(1)
                Accessible.role: Accessible.List

                contentItem: ListView {
                    spacing: 2
                    interactive: false
                    model: presenter.rows
                    currentIndex: presenter.selectedIndex

                    delegate: ItemDelegate {
                        id: row
                        required property int index
                        required property var modelData
                        readonly property bool selected: index === presenter.selectedIndex

                        objectName: "sidebarRow_" + modelData.title
                        width: ListView.view.width
                        // Taller only when the desktop's text is: the band and the ring around it
                        // hold the title, symbol and badge with room to spare.
                        height: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 6
                        bottomPadding: 6
                        // The list, not each row, takes the focus.
                        focusPolicy: Qt.NoFocus
                        Accessible.name: modelData.badge === "" ? modelData.title
                                                                : modelData.title + ", " + modelData.badge
                        onClicked: {
                            sidebar.forceActiveFocus()
                            presenter.select(index)
                        }

                        background: Rectangle {
                            radius: 6
                            color: row.selected ? HubStyle.selection
                                                : row.hovered ? HubStyle.separator : "transparent"
                        }
                        FocusRing {
                            visible: row.selected && sidebar.visualFocus
                            controlRadius: 6
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            SymbolIcon {
                                objectName: "sidebarSymbol"
                                name: row.modelData.symbol
                                size: 17
                                color: row.selected ? Kit.brandAccent : HubStyle.secondary
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.modelData.title
                                font.pixelSize: HubStyle.bodySize
                                color: HubStyle.primary
                                elide: Text.ElideRight
                            }
                            Rectangle {
                                objectName: "sidebarBadge"
                                visible: row.modelData.badge !== ""
                                implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 12)
                                implicitHeight: Math.max(18, badgeText.implicitHeight + 2)
                                radius: height / 2
                                // Faint in every contrast setting: a stronger fill would sink its number.
                                color: Qt.rgba(HubStyle.primary.r, HubStyle.primary.g, HubStyle.primary.b, 0.1)
                                Label {
                                    id: badgeText
                                    objectName: "sidebarBadgeText"
                                    anchors.centerIn: parent
                                    text: row.modelData.badge
                                    font.pixelSize: HubStyle.captionSize
                                    font.weight: Font.DemiBold
                                    // On the selected row's tint a dimmer level would fade.
                                    color: HubStyle.primary
                                }
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            // The toolbar: the window's title and the update check.
            Item {
                Layout.fillWidth: true
                implicitHeight: Math.max(52, titleLine.implicitHeight + 20)
                RowLayout {
                    id: titleLine
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 16
                    Label {
                        objectName: "screenTitle"
                        Layout.fillWidth: true
                        text: presenter.title
                        font.pixelSize: HubStyle.headlineSize
                        font.weight: Font.Bold
                        color: HubStyle.primary
                        elide: Text.ElideRight
                    }
                    HubButton {
                        id: checkButton
                        objectName: "checkForUpdatesButton"
                        text: "Check for Updates"
                        leftPadding: 30
                        onClicked: presenter.checkForUpdates()
                        SymbolIcon {
                            anchors.left: parent.left
                            anchors.leftMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.clockwise"
                            size: 15
                            color: HubStyle.primary
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: HubStyle.separator
                }
            }

            Loader {
                id: detail
                objectName: "detail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // By file, not by type: a screen's QML (and the controls it uses) loads when it
                // is first shown, not with the window.
                readonly property string file: ({
                    "Apps": "AppsScreen.qml",
                    "Audio Engine": "EngineScreen.qml",
                    "Activity": "ActivityScreen.qml",
                    "Settings": "SettingsScreen.qml"
                })[presenter.detailScreen] ?? ""
                function load() {
                    if (file === "")
                        source = ""
                    else if (file === "SettingsScreen.qml")
                        setSource(file, { model: root.model, account: root.account })
                    else
                        setSource(file, { model: root.model })
                }
                onFileChanged: load()
                Component.onCompleted: load()
            }
        }
    }
}
