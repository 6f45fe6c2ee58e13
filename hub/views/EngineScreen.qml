import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// The suite's audio drivers, the latest engine, and the engine's and audio's actions.
ScreenColumn {
    id: screen
    objectName: "engineScreen"
    required property HubModel model

    EngineScreenPresenter {
        id: presenter
        model: screen.model
    }

    Repeater {
        model: presenter.drivers
        delegate: Item {
            required property var modelData
            objectName: "driverRow_" + modelData.name
            Layout.fillWidth: true
            implicitHeight: driverLine.implicitHeight + 24

            GlassSurface {
                anchors.fill: parent
                cornerRadius: 12
                interactive: false
            }
            RowLayout {
                id: driverLine
                anchors.fill: parent
                anchors.margins: 12
                SymbolIcon {
                    name: "waveform.circle"
                    size: 18
                    color: HubStyle.secondary
                }
                Label {
                    objectName: "driverName"
                    text: modelData.name
                    font.pixelSize: HubStyle.bodySize
                    color: HubStyle.primary
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "driverVersion"
                    text: modelData.version
                    font.pixelSize: HubStyle.bodySize
                    color: HubStyle.secondary
                }
            }
        }
    }

    Label {
        objectName: "engineLine"
        visible: presenter.engineLine !== ""
        Layout.fillWidth: true
        text: presenter.engineLine
        font.pixelSize: HubStyle.captionSize
        color: HubStyle.secondary
    }

    RowLayout {
        objectName: "engineActions"
        Repeater {
            // Keyed by position: a new title or state updates the buttons in place, so they keep
            // the keyboard focus and are not built again on every change of the model.
            model: presenter.actions.length
            HubButton {
                required property int index
                // Empty while a shorter list takes this button away.
                readonly property var entry: presenter.actions[index] || ({title: "", enabled: false})
                objectName: "engineButton"
                text: entry.title
                enabled: entry.enabled
                onClicked: presenter.trigger(entry.action)
            }
        }
    }

    Label {
        objectName: "engineFootnote"
        Layout.fillWidth: true
        text: "Run audio setup inside Pelko or Ombrel, then restart your computer to load newly installed drivers. Restart audio temporarily interrupts sound in running apps."
        font.pixelSize: HubStyle.caption2Size
        color: HubStyle.tertiary
        wrapMode: Text.Wrap
    }
}
