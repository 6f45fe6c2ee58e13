import QtQuick
import QtQuick.Layouts
import Corvane.Kit
import Corvane.Account

// A warning line on a card: symbol and text on the suite's surface. The tint is the glass's
// to draw; the fallbacks (reduced transparency, increased contrast, no glass) draw none.
Item {
    id: notice
    property string text
    property int tone: NoticeTone.Warning

    readonly property color toneColor: AccountLook.noticeColor(tone, Kit.dark)

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 16

    GlassSurface {
        anchors.fill: parent
        cornerRadius: 8
        interactive: false
        tint: Qt.rgba(notice.toneColor.r, notice.toneColor.g, notice.toneColor.b, 0.25)
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        SymbolIcon {
            name: AccountLook.noticeSymbol(notice.tone)
            size: 14
            color: notice.toneColor
            Layout.alignment: Qt.AlignTop
        }
        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            text: notice.text
            wrapMode: Text.Wrap
            color: notice.toneColor
            font.pixelSize: Math.round(11 * Kit.fontScale)
        }
    }
}
