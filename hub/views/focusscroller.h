#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/**
 * @brief Scrolls a flickable so that the item holding the focus inside it is in view, as the
 * desktop does when Tab moves to a control out of sight.
 */
class FocusScroller : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The scrolling view (a Flickable, or a ScrollView's contentItem).
    Q_PROPERTY(QQuickItem *flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)

public:
    explicit FocusScroller(QObject *parent = nullptr);

    /// Room kept between the focused item and the view's edge: its focus ring and a little air.
    static constexpr qreal margin = 8;

    [[nodiscard]] QQuickItem *flickable() const { return m_flickable; }
    void setFlickable(QQuickItem *flickable);

    /// The content position that shows `target` (in the view's coordinates) whole, moving as
    /// little as possible; a target taller than the view shows its top.
    [[nodiscard]] static qreal contentYShowing(const QRectF &target, qreal viewHeight, qreal contentY, qreal minY, qreal maxY);

Q_SIGNALS:
    void flickableChanged();

private:
    void watchWindow();
    void focusMoved();

    QPointer<QQuickItem> m_flickable;
    QMetaObject::Connection m_windowConnection;
};
