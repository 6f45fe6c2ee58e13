import QtQuick
import QtQuick.Controls.Basic
import Corvane.Kit
import Corvane.Hub

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    required property HubModel hubModel
    property AccountActions account: null

    // The selected screen's title, as the toolbar shows it.
    title: rootView.title
    width: 980
    height: 680
    minimumWidth: 820
    minimumHeight: 560
    visible: true
    color: Kit.background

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

    HubRootView {
        id: rootView
        anchors.fill: parent
        model: window.hubModel
        account: window.account
    }
}
