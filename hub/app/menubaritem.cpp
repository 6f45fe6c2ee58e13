#include "hub/app/menubaritem.h"

#include "kit/symbolglyphs.h"

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPalette>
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

    m_tray->setIcon(symbolIcon(QStringLiteral("circle.hexagongrid")));
    m_tray->setToolTip(QStringLiteral("Corvane"));
    m_tray->setContextMenu(m_menu.get());
    // A click shows the menu, as a menu-bar item does; there is no other action behind it.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

MenuBarItem::~MenuBarItem()
{
    m_tray->setContextMenu(nullptr);
}

QIcon MenuBarItem::symbolIcon(const QString &symbolName)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QFont font(QString::fromLatin1(SymbolGlyphs::fontFamily));
        font.setPixelSize(size);
        painter.setFont(font);
        painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, SymbolGlyphs::ligature(symbolName));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
