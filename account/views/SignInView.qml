import QtQuick
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Account

// The one-time-code sign-in: the e-mail card, then the code card.
Item {
    id: view
    objectName: "signInView"
    required property AccountStore store

    readonly property color accent: Kit.accent(form.product, Kit.dark)
    readonly property color secondary: Kit.secondaryForeground

    SignInPresenter {
        id: form
        objectName: "signInPresenter"
        store: view.store
    }

    function focusVisibleField() {
        (form.showsCodeCard ? codeField : emailField).forceActiveFocus()
    }
    Connections {
        target: form
        function onFocusRequested() { view.focusVisibleField() }
    }
    Component.onCompleted: if (form.focused) focusVisibleField()

    // Return on the card presses its primary button while the focus is on no control: in a
    // field the field decides, and a focused button or link takes Return for itself.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: primaryButton.enabled && !emailField.activeFocus && !codeField.activeFocus
        onActivated: primaryButton.clicked()
    }

    AccountCard {
        anchors.fill: parent
        product: form.product
        title: form.showsCodeCard ? form.codeTitle : form.emailTitle
        subtitle: form.showsCodeCard ? form.codeSubtitle : form.emailSubtitle

        Notice {
            objectName: "signedOutNotice"
            Layout.fillWidth: true
            visible: !form.showsCodeCard && form.noticeVisible
            text: form.noticeText
            tone: form.noticeTone
        }
        InputField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            visible: !form.showsCodeCard
            placeholderText: form.emailPlaceholder
            font.pixelSize: Math.round(13 * Kit.fontScale)
            text: form.email
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onTextEdited: form.email = text
            onAccepted: form.send()
            onActiveFocusChanged: if (visible) form.focused = activeFocus
        }
        InputField {
            id: codeField
            objectName: "codeField"
            Layout.fillWidth: true
            visible: form.showsCodeCard
            placeholderText: form.codePlaceholder
            text: form.code
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: Math.round(20 * Kit.fontScale)
            font.weight: Font.DemiBold
            font.family: "monospace"
            inputMethodHints: Qt.ImhDigitsOnly
            onTextEdited: form.enterCode(text)
            onAccepted: form.verify()
            onActiveFocusChanged: if (visible) form.focused = activeFocus
        }
        ErrorText {
            objectName: "errorText"
            Layout.fillWidth: true
            hasMessage: form.hasError
            message: form.errorMessage
        }
        AccentButton {
            id: primaryButton
            objectName: "primaryButton"
            Layout.alignment: Qt.AlignHCenter
            text: form.showsCodeCard ? form.continueTitle : form.sendTitle
            accent: view.accent
            enabled: form.showsCodeCard ? form.continueEnabled : form.sendEnabled
            onClicked: form.showsCodeCard ? form.verify() : form.send()
        }
        PlainButton {
            id: differentEmailButton
            objectName: "differentEmailButton"
            Layout.alignment: Qt.AlignHCenter
            visible: form.showsCodeCard
            text: form.differentEmailTitle
            font.pixelSize: Math.round(11 * Kit.fontScale)
            color: view.secondary
            onClicked: form.useDifferentEmail()
        }
        RowLayout {
            objectName: "linksRow"
            Layout.alignment: Qt.AlignHCenter
            visible: !form.showsCodeCard
            LinkButton {
                objectName: "linkPrivacy"
                text: "Privacy"
                url: AccountLook.privacyURL
                color: view.secondary
                font.pixelSize: Math.round(11 * Kit.fontScale)
            }
            Text {
                text: "\u00B7"
                color: view.secondary
                font.pixelSize: Math.round(11 * Kit.fontScale)
                Accessible.ignored: true
            }
            LinkButton {
                objectName: "linkTerms"
                text: "Terms"
                url: AccountLook.termsURL
                color: view.secondary
                font.pixelSize: Math.round(11 * Kit.fontScale)
            }
        }
    }
}
