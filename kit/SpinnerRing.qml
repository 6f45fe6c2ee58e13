import QtQuick
import Corvane.Kit

// One still frame of the busy indicator: a ring of round dots fading around the circle,
// drawn antialiased so that the software renderer shows round dots, not squares.
Canvas {
    id: ring
    property color color: Kit.secondaryForeground
    readonly property int dots: 10

    antialiasing: true
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const size = Math.min(width, height)
        const dot = size * 0.09
        const radius = size / 2 - dot - 0.5
        ctx.fillStyle = ring.color
        for (let i = 0; i < ring.dots; ++i) {
            const angle = 2 * Math.PI * i / ring.dots - Math.PI / 2
            ctx.globalAlpha = 1 - 0.75 * i / ring.dots
            ctx.beginPath()
            ctx.arc(width / 2 + radius * Math.cos(angle), height / 2 + radius * Math.sin(angle), dot, 0, 2 * Math.PI)
            ctx.fill()
        }
    }
}
