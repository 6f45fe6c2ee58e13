import QtQuick
import Corvane.Kit
import Corvane.Account

// The store's error under a field; absent messages take no space.
Text {
    property bool hasMessage: false
    property string message

    visible: hasMessage
    text: message
    color: AccountLook.errorColor(Kit.dark)
    font.pixelSize: Math.round(11 * Kit.fontScale)
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
}
