#include "account/views/windowpicture.h"

#include <QQuickWindow>
#include <QSGImageNode>

WindowPicture::WindowPicture(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

bool WindowPicture::take()
{
    // The window is drawn as it shows now, this picture included, and only then replaced.
    QQuickWindow *window = this->window();
    const QImage whole = window && window->isExposed() ? window->grabWindow() : QImage();
    const qreal ratio = whole.devicePixelRatio();
    const QRectF area = mapRectToScene(boundingRect());
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect() & whole.rect();
    if (pixels.isEmpty()) {
        clear();
        return false;
    }
    m_picture = whole.copy(pixels);
    m_pictureChanged = true;
    update();
    return true;
}

void WindowPicture::clear()
{
    if (m_picture.isNull())
        return;
    m_picture = QImage();
    m_pictureChanged = true;
    update();
}

QSGNode *WindowPicture::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    // A new picture gets a new node, which owns its texture and deletes it with itself.
    if (m_pictureChanged || m_picture.isNull()) {
        delete node;
        node = nullptr;
        m_pictureChanged = false;
    }
    if (m_picture.isNull())
        return nullptr;
    auto *image = static_cast<QSGImageNode *>(node);
    if (!image) {
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
        image->setTexture(window()->createTextureFromImage(m_picture));
    }
    image->setRect(boundingRect());
    return image;
}
