import QtQuick

// Groups glass surfaces that sit close together (the platform's glass would merge those within
// `spacing` of each other). This desktop has no such glass: the content is handed back as it
// is, each surface in it keeping the look GlassSurface gives it, and `spacing` changes nothing.
Item {
    property real spacing: 0
    implicitWidth: childrenRect.x + childrenRect.width
    implicitHeight: childrenRect.y + childrenRect.height
}
