import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Hub

// The hub's home screen: the catalogue's error, one card per suite application, a footnote.
ScreenColumn {
    id: screen
    objectName: "appsScreen"
    required property HubModel model

    AppsScreenPresenter {
        id: presenter
        model: screen.model
    }

    RowLayout {
        objectName: "manifestError"
        visible: presenter.showsManifestError
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon {
            name: "exclamationmark.triangle"
            size: HubStyle.captionSize + 2
            color: HubStyle.orange
        }
        Label {
            objectName: "manifestErrorText"
            Layout.fillWidth: true
            text: presenter.manifestError
            font.pixelSize: HubStyle.captionSize
            color: HubStyle.orange
            wrapMode: Text.Wrap
        }
    }

    Repeater {
        model: presenter.products
        ProductCard {
            required property string modelData
            Layout.fillWidth: true
            model: screen.model
            product: modelData
        }
    }

    Label {
        objectName: "appsFootnote"
        Layout.fillWidth: true
        text: "Apps install to /Applications. Pelko and Ombrel include audio setup; restart your computer after installing their drivers."
        font.pixelSize: HubStyle.caption2Size
        color: HubStyle.tertiary
        wrapMode: Text.Wrap
    }
}
