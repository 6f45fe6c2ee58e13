import QtQuick
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Account

// Stands in front of the application's content until the account is signed in.
Item {
    id: gate
    objectName: "accountGate"
    required property AccountStore store
    // Built only once the account is signed in.
    property Component content

    // Content that loads its screens in the background has nothing to show until they are in.
    readonly property bool contentLoading: screen.item !== null && screen.item.status === Loader.Loading

    AccountGatePresenter {
        id: presenter
        objectName: "accountGatePresenter"
        store: gate.store
        incomingReady: !gate.contentLoading
        leavingPicture: picture
    }
    Component.onCompleted: presenter.shown()

    // Until a frame has shown the gate, a phase change replaces nothing anyone saw: the first
    // screen is drawn settled rather than fading in over half a second of full redraws.
    Connections {
        target: gate.Window.window
        enabled: !presenter.presented
        function onFrameSwapped() { presenter.framePresented() }
    }

    // Every change of phase (in case or payload) is a crossfade timed by the presenter's
    // spring: a picture of what the gate showed lies over the new screen and fades out, so the
    // one gives way to the other with nothing of the window between them. With reduced motion
    // the new screen simply replaces the old one.
    Loader {
        id: screen
        objectName: "accountGateScreen"
        anchors.fill: parent
        sourceComponent: {
            switch (presenter.screen) {
            case AccountGatePresenter.Storage: return storageCard
            case AccountGatePresenter.Loading: return loadingCard
            case AccountGatePresenter.SignIn: return signInView
            case AccountGatePresenter.Content: return gate.content
            }
            return loadingCard
        }
    }
    WindowPicture {
        id: picture
        objectName: "accountGateLeavingPicture"
        anchors.fill: parent
        visible: presenter.transitioning
        opacity: presenter.leavingOpacity
    }

    Component {
        id: storageCard
        AccountCard {
            objectName: "storageCard"
            product: presenter.product
            title: presenter.storageTitle
            subtitle: presenter.storageSubtitle
            AccentButton {
                objectName: "continueToKeychainButton"
                Layout.alignment: Qt.AlignHCenter
                text: presenter.storageButtonTitle
                accent: Kit.accent(presenter.product, Kit.dark)
                onClicked: presenter.continueToKeychain()
            }
        }
    }
    Component {
        id: loadingCard
        AccountCard {
            objectName: "loadingCard"
            product: presenter.product
            title: presenter.loadingTitle
            subtitle: presenter.loadingSubtitle
            BusySpinner {
                objectName: "loadingIndicator"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                running: true
            }
        }
    }
    Component {
        id: signInView
        SignInView {
            store: gate.store
        }
    }
}
