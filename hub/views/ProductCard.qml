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

        // The action area keeps the focus when the focused button goes away with its state (an
        // install's spinner replaces it): the card stays the user's place in the Tab chain,
        // and the next button it shows takes the focus back, with the ring if the keyboard gave it.
        FocusScope {
            id: actions
            objectName: "cardActions"
            implicitWidth: buttonRow.implicitWidth
            implicitHeight: buttonRow.implicitHeight
            visible: presenter.showsSpinner || presenter.buttons.length > 0 || activeFocus
            /// Whether the focus last came to one of the card's buttons from the keyboard.
            property bool focusFromKeyboard: false

            function noteFocus(button: Item) {
                if (button.activeFocus)
                    focusFromKeyboard = button.visualFocus
            }
            // Hands a focus held by the area or an empty slot to the first button that can take it.
            function settleFocus() {
                if (!actions.activeFocus)
                    return
                let first = null
                for (let i = 0; i < buttons.count; ++i) {
                    const button = buttons.itemAt(i) ? buttons.itemAt(i).item : null
                    if (!button)
                        continue
                    if (button.activeFocus)
                        return
                    if (!first && button.enabled && button.visible)
                        first = button
                }
                if (first)
                    first.focusFrom(focusFromKeyboard)
            }

            RowLayout {
                id: buttonRow
                anchors.fill: parent
                spacing: 16

                BusySpinner {
                    objectName: "cardSpinner"
                    visible: presenter.showsSpinner
                    running: visible
                }
                Repeater {
                    id: buttons
                    // Keyed by position, so a button whose title or state changes keeps the keyboard focus.
                    model: presenter.buttons.length
                    onItemRemoved: Qt.callLater(actions.settleFocus)
                    delegate: Loader {
                        id: slot
                        required property int index
                        // Empty while a shorter list takes this button away.
                        readonly property var modelData: presenter.buttons[index] || ({title: "", enabled: false, accent: false})
                        sourceComponent: modelData.accent ? accentButton : plainButton
                        onLoaded: Qt.callLater(actions.settleFocus)

                        Component {
                            id: accentButton
                            AccentButton {
                                objectName: "cardButton"
                                text: slot.modelData.title
                                enabled: slot.modelData.enabled
                                accent: card.accent
                                onClicked: presenter.trigger(slot.modelData.action)
                                onActiveFocusChanged: actions.noteFocus(this)
                                onVisualFocusChanged: actions.noteFocus(this)
                            }
                        }
                        Component {
                            id: plainButton
                            HubButton {
                                objectName: "cardButton"
                                text: slot.modelData.title
                                enabled: slot.modelData.enabled
                                onClicked: presenter.trigger(slot.modelData.action)
                                onActiveFocusChanged: actions.noteFocus(this)
                                onVisualFocusChanged: actions.noteFocus(this)
                            }
                        }
                    }
                }
            }
        }
    }
}
