import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// Updates, the signed-in account and how to uninstall, as a grouped form.
ScrollView {
    id: screen
    objectName: "settingsScreen"
    required property HubModel model
    property AccountActions account: null

    contentWidth: availableWidth
    contentHeight: form.implicitHeight + 48
    clip: true

    SettingsScreenPresenter {
        id: presenter
        model: screen.model
        account: screen.account
    }
    // The login item can change outside the hub; read it again whenever the hub comes back.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                presenter.reloadOpenAtLogin()
        }
    }

    Item {
        implicitWidth: screen.availableWidth
        implicitHeight: form.implicitHeight + 48

        FocusScroller { flickable: screen.contentItem }

        ColumnLayout {
            id: form
            objectName: "settingsForm"
            enabled: presenter.formEnabled
            width: Math.min(640, screen.availableWidth - 48)
            x: (screen.availableWidth - width) / 2
            y: 24
            spacing: 20

            FormSection {
                title: "Updates"
                Layout.fillWidth: true

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Check for updates automatically"
                        font.pixelSize: HubStyle.bodySize
                        color: HubStyle.primary
                    }
                    HubSwitch {
                        id: automaticUpdates
                        objectName: "automaticUpdatesSwitch"
                        Accessible.name: "Check for updates automatically"
                        checked: presenter.automaticUpdates
                        onToggled: {
                            presenter.automaticUpdates = checked
                            checked = Qt.binding(() => presenter.automaticUpdates)
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Open Corvane at login"
                        font.pixelSize: HubStyle.bodySize
                        color: HubStyle.primary
                    }
                    HubSwitch {
                        id: openAtLogin
                        objectName: "openAtLoginSwitch"
                        Accessible.name: "Open Corvane at login"
                        checked: presenter.openAtLogin
                        // The switch shows the system's state, never its own.
                        onToggled: {
                            presenter.setOpenAtLogin(checked)
                            checked = Qt.binding(() => presenter.openAtLogin)
                        }
                    }
                }
            }

            FormSection {
                title: "Account"
                Layout.fillWidth: true

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: "Signed in as"
                        font.pixelSize: HubStyle.bodySize
                        color: HubStyle.primary
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        objectName: "signedInAsValue"
                        text: presenter.signedInAs
                        font.pixelSize: HubStyle.bodySize
                        color: HubStyle.secondary
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: form.width * 0.6
                    }
                }
                RowLayout {
                    spacing: 8
                    HubButton {
                        objectName: "signOutButton"
                        text: "Sign out"
                        enabled: presenter.accountAvailable
                        onClicked: presenter.signOut()
                    }
                    HubButton {
                        objectName: "signOutEverywhereButton"
                        text: "Sign out everywhere"
                        destructive: true
                        enabled: presenter.accountAvailable
                        onClicked: presenter.signOutEverywhere()
                    }
                }
            }

            FormSection {
                title: "Uninstall"
                Layout.fillWidth: true

                Label {
                    objectName: "uninstallNote"
                    Layout.fillWidth: true
                    text: presenter.uninstallNote
                    font.pixelSize: HubStyle.captionSize
                    color: HubStyle.secondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
