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

    // Return anywhere on the card presses its primary button; in a field, the field decides.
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
            Repeater {
                model: [
                    { label: "Privacy", url: AccountLook.privacyURL },
                    { label: "\u00B7", url: "" },
                    { label: "Terms", url: AccountLook.termsURL }
                ]
                delegate: Text {
                    id: link
                    required property var modelData
                    readonly property bool isLink: modelData.url !== ""
                    objectName: "link" + modelData.label
                    text: modelData.label
                    color: view.secondary
                    font.pixelSize: Math.round(11 * Kit.fontScale)
                    font.underline: isLink && (linkArea.containsMouse || activeFocus)
                    // A link is one stop of the Tab chain; only the keyboard gives it the focus.
                    activeFocusOnTab: isLink
                    Accessible.role: isLink ? Accessible.Link : Accessible.StaticText
                    Accessible.name: modelData.label
                    Accessible.ignored: !isLink
                    function open() { Qt.openUrlExternally(modelData.url) }
                    Accessible.onPressAction: open()
                    Keys.onSpacePressed: open()
                    Keys.onReturnPressed: open()
                    Keys.onEnterPressed: open()
                    FocusRing {
                        visible: link.activeFocus
                        controlRadius: 2
                    }
                    MouseArea {
                        id: linkArea
                        anchors.fill: parent
                        enabled: link.isLink
                        hoverEnabled: true
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: link.open()
                    }
                }
            }
        }
    }
}
