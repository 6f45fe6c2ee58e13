import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Corvane"
    width: 980
    height: 680
    minimumWidth: 820
    minimumHeight: 560
    visible: true
}
