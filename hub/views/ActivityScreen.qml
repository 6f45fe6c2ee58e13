import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// The hub's activity log, newest first, with a placeholder while it is empty.
Item {
    id: screen
    objectName: "activityScreen"
    required property HubModel model

    ActivityListModel {
        id: rows
        model: screen.model
    }

    ListView {
        id: list
        objectName: "activityList"
        anchors.fill: parent
        model: rows
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: entry
            required property int index
            required property string message
            required property string time
            required property bool showsProgress
            required property real progress

            objectName: "activityRow"
            width: ListView.view.width
            implicitHeight: lines.implicitHeight + 4 + 16

            ColumnLayout {
                id: lines
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "activityMessage"
                        Layout.fillWidth: true
                        text: entry.message
                        font.pixelSize: HubStyle.bodySize
                        color: HubStyle.primary
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "activityTime"
                        text: entry.time
                        font.pixelSize: HubStyle.captionSize
                        color: HubStyle.tertiary
                    }
                }
                ProgressBar {
                    objectName: "activityProgress"
                    visible: entry.showsProgress
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: entry.progress
                }
            }
            Rectangle {
                visible: entry.index > 0
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                height: 1
                color: HubStyle.separator
            }
        }
    }

    ColumnLayout {
        objectName: "activityPlaceholder"
        visible: rows.empty
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "list.bullet.rectangle"
            size: 44
            color: HubStyle.secondary
        }
        Label {
            objectName: "activityPlaceholderTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "No activity yet"
            font.pixelSize: HubStyle.headlineSize
            font.weight: Font.DemiBold
            color: HubStyle.secondary
        }
    }
}
