import QtQuick
import Corvane.Kit

// The hub's brand mark, stroked with round caps and joins.
Canvas {
    id: mark
    property color color: Kit.brandAccent
    property real lineWidth: 2

    onColorChanged: requestPaint()
    onLineWidthChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = mark.color
        ctx.lineWidth = mark.lineWidth
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        for (const points of [Kit.markLetter(width, height), Kit.markDot(width, height)]) {
            ctx.beginPath()
            ctx.moveTo(points[0], points[1])
            for (let i = 2; i < points.length; i += 2)
                ctx.lineTo(points[i], points[i + 1])
            ctx.stroke()
        }
    }
}
