import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// One section of a grouped form: a header over its rows on a rounded background.
ColumnLayout {
    id: section
    property string title
    default property alias rows: body.data

    spacing: 6

    Label {
        objectName: "sectionHeader"
        Layout.leftMargin: 10
        text: section.title
        font.pixelSize: HubStyle.bodySize
        font.weight: Font.DemiBold
        color: HubStyle.secondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 12
        radius: 8
        color: HubStyle.groupBackground
        border.width: 1
        border.color: HubStyle.separator

        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
        }
    }
}
