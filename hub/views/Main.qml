import QtQuick
import Corvane.Kit
import Corvane.Account
import Corvane.Hub

Window {
    id: window
    objectName: "mainWindow"
    required property HubModel hubModel
    required property AccountStore accountStore
    required property HubCommands commands
    property AccountActions account: null
    // Set by the application: the content exists only while the window is shown.
    property bool contentActive: false

    // The selected screen's title, as the root view's toolbar shows it.
    property string screenTitle

    // Signed in, the window carries the selected screen's title; before, the hub's name.
    title: accountStore.isSignedIn && screenTitle !== "" ? screenTitle : "Corvane"
    width: 980
    height: 680
    minimumWidth: 820
    minimumHeight: 560
    visible: true
    color: Kit.background

    // For the menus, and for the controls of the signed-in screens, which inherit it.
    palette.window: Kit.background
    palette.windowText: HubStyle.primary
    palette.base: Kit.surface
    palette.text: HubStyle.primary
    palette.button: Kit.surface
    palette.buttonText: HubStyle.primary
    palette.highlight: Kit.brandAccent
    palette.highlightedText: Kit.accentButtonText
    palette.light: Kit.dark ? "#2A3040" : "#FFFFFF"
    palette.midlight: Kit.dark ? "#222836" : "#E4E7EE"
    palette.mid: Kit.dark ? "#3A4152" : "#C9CDD6"
    palette.dark: Kit.dark ? "#9AA1B2" : "#5A6070"

    // The menus; every action is the commands object's. Each title's "&" marks its Alt mnemonic.
    HubMenuBarView {
        id: menuBar
        width: parent.width

        menus: [
            HubMenu {
                title: "&Corvane"
                HubMenuAction {
                    objectName: "checkForUpdatesAction"
                    text: "Check for Updates\u2026"
                    onTriggered: window.commands.checkForUpdates()
                }
                HubMenuAction {
                    separator: true
                }
                HubMenuAction {
                    objectName: "quitAction"
                    text: "Quit Corvane"
                    shortcut: "Ctrl+Q"
                    onTriggered: window.commands.quit()
                }
            },
            HubMenu {
                title: "&File"
                HubMenuAction {
                    objectName: "closeWindowAction"
                    text: "Close Window"
                    shortcut: "Ctrl+W"
                    onTriggered: window.commands.closeWindow()
                }
            },
            HubMenu {
                title: "&Account"
                HubMenuAction {
                    objectName: "refreshAccountAction"
                    text: "Refresh Account"
                    onTriggered: window.commands.refreshAccount()
                }
                HubMenuAction {
                    separator: true
                }
                HubMenuAction {
                    objectName: "signOutAction"
                    text: "Sign Out"
                    enabled: window.commands.signOutEnabled
                    onTriggered: window.commands.signOut()
                }
            }
        ]
    }

    // Built again each time the window is shown, so the gate and its start-up run again.
    Loader {
        objectName: "windowContent"
        anchors.fill: parent
        anchors.topMargin: menuBar.height
        active: window.contentActive
        sourceComponent: AccountGate {
            store: window.accountStore
            // By file, not by type: the signed-in screens' QML loads only once signed in.
            content: Component {
                Loader {
                    id: rootView
                    // The signed-in screens bring the controls' modules: they load and build
                    // on the loader's thread and in slices, not while the window stands still.
                    asynchronous: true
                    Component.onCompleted: setSource("HubRootView.qml",
                                                     { model: window.hubModel, account: window.account })
                    Binding {
                        target: window
                        property: "screenTitle"
                        value: rootView.item ? rootView.item.title : ""
                    }
                }
            }
        }
    }
}
