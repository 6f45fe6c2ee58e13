/*
 * Puts the hub's item in the desktop's tray and turns each click or menu choice into one of three
 * signals, leaving the action to whoever listens. The menu is held through a unique pointer, while
 * the tray icon is a Qt child of this object, so the destructor unhooks the menu before the two go
 * away. The menu's palette is set at construction and again on every appearance change. The icon
 * is drawn once, at six pixel sizes.
 */
#include "hub/app/menubaritem.h"

#include "kit/corvanemark.h"
#include "kit/corvanepalette.h"
#include "platform/appearance.h"

#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

MenuBarItem::MenuBarItem(QObject *parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_tray(new QSystemTrayIcon(this))
{
    m_menu->setObjectName(QStringLiteral("menuBarItemMenu"));
    m_menu->addAction(QStringLiteral("Open Corvane"), this, &MenuBarItem::openRequested);
    m_menu->addAction(QStringLiteral("Check for Updates"), this, &MenuBarItem::checkForUpdatesRequested);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Corvane"), this, &MenuBarItem::quitRequested);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Applied once here, because the connection below fires only on later changes.
    followAppearance();
    connect(Appearance::shared(), &Appearance::darkChanged, this, &MenuBarItem::followAppearance);

    m_tray->setIcon(markIcon());
    m_tray->setToolTip(QStringLiteral("Corvane"));
    // The context click shows the menu (the desktop does that); a plain click opens the window,
    // as tray items do on Linux desktops.
    m_tray->setContextMenu(m_menu.get());
    // A plain or double click opens the window. Context and MiddleClick emit nothing, since the
    // desktop shows the context menu itself.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT openRequested();
    });
    m_tray->show();
}

MenuBarItem::~MenuBarItem()
{
    // Members are destroyed before the QObject base deletes its children, so the menu is freed
    // while the tray icon still exists. Clearing it first leaves the icon holding no pointer to a
    // deleted menu.
    m_tray->setContextMenu(nullptr);
}

void MenuBarItem::followAppearance()
{
    m_menu->setPalette(menuPalette(Appearance::shared()->dark()));
}

QPalette MenuBarItem::menuPalette(bool dark)
{
    const QColor surface = CorvanePalette::surface.resolve(dark);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Starts from the palette Qt derives from these two colours, then sets each role the menu
    // draws with explicitly.
    QPalette palette(text, surface);
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, CorvanePalette::brandAccent.resolve(dark));
    palette.setColor(QPalette::HighlightedText, dark ? QColor(0x0B0E14) : QColor(Qt::white));
    QColor disabled = text;
    // Disabled actions use the text colour at 55% opacity, in the dark and the light appearance
    // alike.
    disabled.setAlphaF(0.55);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

QIcon MenuBarItem::markIcon()
{
    // The light appearance's accent: dark enough for the white mark, light enough to stand out
    // from a black panel.
    const QColor tile = CorvanePalette::brandAccent.resolve(false);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        // The corner radius is 22% of the side: 3.52 px on the 16 px tile, 14.08 px on the 64 px
        // one.
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        // The mark in the tile's middle, stroked as the window draws it.
        const double inset = size * 0.27;
        const double side = size - 2 * inset;
        painter.translate(inset, inset);
        painter.setPen(QPen(Qt::white, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        for (const QList<QPointF> &line : {CorvaneMark::letter(side, side), CorvaneMark::dot(side, side)})
            painter.drawPolyline(line.constData(), int(line.size()));
        // The painter must be finished with the pixmap before the pixmap is added to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
