#include "buttonkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

ButtonKeys::ButtonKeys(QObject *control)
    : QObject(control)
{
    control->installEventFilter(this);
}

ButtonKeys *ButtonKeys::qmlAttachedProperties(QObject *control)
{
    return new ButtonKeys(control);
}

void ButtonKeys::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

bool ButtonKeys::pressesLikeSpace(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && held == Qt::NoModifier;
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_enabled || watched != parent())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!pressesLikeSpace(*key))
        return false;
    // Accepting the override delivers the key to the control instead of to a shortcut.
    if (type == QEvent::ShortcutOverride || key->isAutoRepeat()) {
        event->accept();
        return true;
    }
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(watched, &space);
    // A control that takes no Space keeps Return, which then goes on to its parents.
    event->setAccepted(space.isAccepted());
    return space.isAccepted();
}
