#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/**
 * @brief A still picture of what the window shows where this item stands, taken on demand.
 *
 * `take` renders the window at once and keeps the part under the item; the item draws that
 * picture (when visible) until `clear`. It works with every scene graph backend, the software
 * one included, since it reads the window's finished frame rather than a layer.
 */
class WindowPicture : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WindowPicture(QQuickItem *parent = nullptr);

    /// Takes the picture, in place of the one it holds; false (and no picture) when the window
    /// cannot be drawn now.
    Q_INVOKABLE bool take();
    Q_INVOKABLE void clear();
    [[nodiscard]] const QImage &picture() const { return m_picture; }

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;

private:
    QImage m_picture;
    bool m_pictureChanged = false;
};
