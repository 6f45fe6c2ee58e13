#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/**
 * @brief Ends the hover of a menu bar title whose menu is closing.
 *
 * The menu bar of Qt Quick Controls 6.4 stays in its "menu open" state when a menu closes while
 * the pointer rests on its title (as after Escape): the title stays highlighted and the next
 * click on it closes a menu that is already gone. Told before the menu bar hears of the
 * closing that the pointer left the title, it returns to its resting state; the next movement
 * of the pointer hovers the title again.
 */
class MenuTitleHover : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit MenuTitleHover(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static void end(QQuickItem *title);
};
