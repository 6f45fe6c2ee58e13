#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// An action's shortcut as the desktop writes it in a menu ("Ctrl+Q").
class ShortcutText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ShortcutText(QObject *parent = nullptr) : QObject(parent) {}

    /// The shortcut given as text, a key sequence or a standard key; empty for none.
    Q_INVOKABLE static QString of(const QVariant &shortcut);
};
