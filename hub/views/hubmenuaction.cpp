/*
 * Holds a menu entry's text, shortcut, and enabled and separator flags. Each setter emits its
 * signal only on a real change. trigger emits triggered only for an entry that is enabled and not
 * a separator.
 */
#include "hub/views/hubmenuaction.h"

#include <QKeySequence>

void HubMenuAction::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void HubMenuAction::setShortcut(const QString &shortcut)
{
    if (m_shortcut == shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT shortcutChanged();
}

QString HubMenuAction::shortcutText() const
{
    // The shortcut is stored in portable form and shown in the platform's native form; an empty
    // shortcut gives empty text.
    return QKeySequence::fromString(m_shortcut, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

void HubMenuAction::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void HubMenuAction::setSeparator(bool separator)
{
    if (m_separator == separator)
        return;
    m_separator = separator;
    Q_EMIT separatorChanged();
}

void HubMenuAction::trigger()
{
    if (isSelectable())
        Q_EMIT triggered();
}
