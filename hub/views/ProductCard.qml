import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// One suite application: its tile, name, summary and state, and what can be done now.
Item {
    id: card
    required property HubModel model
    required property string product
    readonly property color accent: Kit.accent(product, Kit.dark)

    objectName: "productCard_" + product
    implicitHeight: row.implicitHeight + 32

    // A change of state settles like a well-damped spring (half a second, no visible overshoot).
    Behavior on implicitHeight {
        enabled: !Kit.reduceMotion
        NumberAnimation { duration: 500; easing.type: Easing.OutCubic }
    }

    ProductCardPresenter {
        id: presenter
        model: card.model
        product: card.product
    }

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 18
        interactive: false
        tint: presenter.highlighted ? Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.25) : "transparent"
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        MonogramTile {
            product: card.product
            size: 56
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4

            Label {
                objectName: "cardName"
                Layout.fillWidth: true
                text: Kit.displayName(card.product)
                font.pixelSize: HubStyle.titleSize
                font.weight: Font.DemiBold
                color: HubStyle.primary
                elide: Text.ElideRight
            }
            Label {
                objectName: "cardSummary"
                Layout.fillWidth: true
                text: Kit.summary(card.product)
                font.pixelSize: HubStyle.captionSize
                color: HubStyle.secondary
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "cardStatus"
                Layout.fillWidth: true
                text: presenter.statusLine
                font.pixelSize: HubStyle.caption2Size
                color: HubStyle.tertiary
                wrapMode: Text.Wrap
            }
            ProgressBar {
                objectName: "cardProgress"
                visible: presenter.showsProgress
                Layout.fillWidth: true
                Layout.maximumWidth: 220
                from: 0
                to: 1
                value: presenter.progress
            }
        }

        BusySpinner {
            objectName: "cardSpinner"
            visible: presenter.showsSpinner
            running: visible
        }

        Repeater {
            // Keyed by position, so a button whose title or state changes keeps the keyboard focus.
            model: presenter.buttons.length
            delegate: Loader {
                id: slot
                required property int index
                // Empty while a shorter list takes this button away.
                readonly property var modelData: presenter.buttons[index] || ({title: "", enabled: false, accent: false})
                sourceComponent: modelData.accent ? accentButton : plainButton
                // A button of the other kind built in place of the focused one takes the focus over,
                // with its ring: the slot holds the focus only in between.
                onLoaded: if (slot.activeFocus) item.forceActiveFocus(Qt.TabFocusReason)

                Component {
                    id: accentButton
                    AccentButton {
                        objectName: "cardButton"
                        text: slot.modelData.title
                        enabled: slot.modelData.enabled
                        accent: card.accent
                        onClicked: presenter.trigger(slot.modelData.action)
                    }
                }
                Component {
                    id: plainButton
                    HubButton {
                        objectName: "cardButton"
                        text: slot.modelData.title
                        enabled: slot.modelData.enabled
                        onClicked: presenter.trigger(slot.modelData.action)
                    }
                }
            }
        }
    }
}
