import QtQuick
import Corvane.Kit

// A one-line text field with a rounded border, of Qt Quick items alone: a placeholder while it
// is empty, the text clipped to the field's inside, selection with the mouse, and the focus
// ring while it has the focus. The editor inside carries the field's object name, so that
// whatever holds the focus names the field.
FocusScope {
    id: field
    property alias text: editor.text
    property alias font: editor.font
    property alias horizontalAlignment: editor.horizontalAlignment
    property alias inputMethodHints: editor.inputMethodHints
    property alias placeholderText: placeholder.text
    property alias placeholderTextColor: placeholder.color
    readonly property alias editor: editor

    readonly property real leftPadding: 10
    readonly property real rightPadding: 6
    readonly property real verticalPadding: 6

    signal textEdited()
    signal accepted()

    implicitWidth: 200
    implicitHeight: Math.max(40, editor.contentHeight + 2 * verticalPadding,
                             placeholder.implicitHeight + 2 * verticalPadding)
    opacity: enabled ? 1 : 0.5

    // A press on the padding, outside the clipped editor, still puts the caret in the field.
    TapHandler {
        onTapped: editor.forceActiveFocus(Qt.MouseFocusReason)
    }

    Rectangle {
        objectName: "fieldBackground"
        anchors.fill: parent
        color: Kit.surface
        border.width: editor.activeFocus ? 2 : 1
        border.color: editor.activeFocus ? Kit.brandAccent : Kit.fieldBorder
    }
    // The text scrolls inside the padding; what scrolls out of it is not drawn over the border
    // or the card around.
    Item {
        x: field.leftPadding
        y: field.verticalPadding
        // One more point: the cursor at the end of a full field.
        width: Math.max(0, field.width - field.leftPadding - field.rightPadding + 1)
        height: Math.max(0, field.height - 2 * field.verticalPadding)
        clip: true

        TextInput {
            id: editor
            objectName: field.objectName
            x: -field.leftPadding
            y: -field.verticalPadding
            width: field.width
            height: field.height
            leftPadding: field.leftPadding
            rightPadding: field.rightPadding
            topPadding: field.verticalPadding
            bottomPadding: field.verticalPadding
            focus: true
            activeFocusOnTab: true
            selectByMouse: true
            verticalAlignment: TextInput.AlignVCenter
            color: Kit.primaryForeground
            selectionColor: Kit.brandAccent
            selectedTextColor: Kit.accentButtonText
            onTextEdited: field.textEdited()
            onAccepted: field.accepted()

            Accessible.role: Accessible.EditableText
            Accessible.name: field.placeholderText
            Accessible.description: field.placeholderText

            Text {
                id: placeholder
                x: editor.leftPadding
                y: editor.topPadding
                width: editor.width - editor.leftPadding - editor.rightPadding
                height: editor.height - editor.topPadding - editor.bottomPadding
                font: editor.font
                color: Kit.tertiaryForeground
                verticalAlignment: editor.verticalAlignment
                horizontalAlignment: editor.horizontalAlignment
                elide: Text.ElideRight
                // A centred field drops its hint once it has the focus, where the caret stands.
                visible: !editor.length && !editor.preeditText
                         && (!editor.activeFocus || editor.horizontalAlignment !== TextInput.AlignHCenter)
                Accessible.ignored: true
            }
        }
    }
    FocusRing {
        visible: editor.activeFocus
    }
}
