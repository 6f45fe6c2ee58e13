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

    AccountGatePresenter {
        id: presenter
        objectName: "accountGatePresenter"
        store: gate.store
    }
    Component.onCompleted: presenter.shown()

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

    // Until a frame has shown the gate, a phase change replaces nothing anyone saw: the first
    // screen is drawn settled rather than fading in over half a second of full redraws.
    Connections {
        target: gate.Window.window
        enabled: !presenter.presented
        function onFrameSwapped() { presenter.framePresented() }
    }
    // A phase change (in case or payload) settles in like a spring; not at all with reduced motion.
    Connections {
        target: presenter
        function onPhaseChanged() {
            if (presenter.transitionDuration > 0)
                transition.restart()
        }
    }
    ParallelAnimation {
        id: transition
        NumberAnimation {
            target: screen; property: "opacity"; from: 0; to: 1
            duration: presenter.transitionDuration; easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: screen; property: "scale"; from: 0.97; to: 1
            duration: presenter.transitionDuration; easing.type: Easing.OutBack; easing.overshoot: 0.6
        }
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
