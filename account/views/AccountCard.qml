import QtQuick
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Account

// One 420-point card centred in a window tinted with the product's accent.
Item {
    id: card
    property string product: "hub"
    property string title
    property string subtitle
    // The body under the header: a button, a progress indicator or a form.
    default property alias body: bodyColumn.data

    Rectangle {
        objectName: "accountCardBackground"
        anchors.fill: parent
        color: Kit.background
        Rectangle {
            id: tint
            anchors.fill: parent
            readonly property var stops: AccountLook.backgroundStops(card.product, Kit.dark)
            gradient: Gradient {
                GradientStop { position: 0; color: tint.stops[0] }
                GradientStop { position: 1; color: tint.stops[1] }
            }
        }
    }

    GlassSurface {
        id: surface
        anchors.centerIn: parent
        width: 420
        height: column.implicitHeight + 64
        cornerRadius: 24
        interactive: false
    }

    ColumnLayout {
        id: column
        anchors.centerIn: surface
        width: surface.width - 64
        spacing: 18

        MonogramTile {
            Layout.alignment: Qt.AlignHCenter
            product: card.product
            size: 72
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "accountCardTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.title
                color: Kit.primaryForeground
                font.pixelSize: Math.round(22 * Kit.fontScale)
                font.bold: true
            }
            Text {
                objectName: "accountCardSubtitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.subtitle
                color: Kit.secondaryForeground
                font.pixelSize: Math.round(13 * Kit.fontScale)
            }
        }
        ColumnLayout {
            id: bodyColumn
            // A body of fixed-size items cannot stretch; it is centred instead.
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
        }
    }
}
