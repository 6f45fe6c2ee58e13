#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/**
 * @brief An entry of a menu of the menu bar, or a separator between entries.
 *
 * Its shortcut works while the window has the focus (the menu bar binds it) and
 * is shown beside its text, as the desktop writes it.
 */
class HubMenuAction : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// The key sequence in portable form ("Ctrl+Q"); empty for none.
    Q_PROPERTY(QString shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)
    /// The shortcut as the desktop writes it in a menu; empty for none.
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool separator READ isSeparator WRITE setSeparator NOTIFY separatorChanged)

public:
    explicit HubMenuAction(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QString shortcut() const { return m_shortcut; }
    void setShortcut(const QString &shortcut);
    [[nodiscard]] QString shortcutText() const;
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool isSeparator() const { return m_separator; }
    void setSeparator(bool separator);

    /// Whether the keys and the pointer may highlight and choose it.
    [[nodiscard]] bool isSelectable() const { return m_enabled && !m_separator; }

    /// Chooses the entry; a disabled entry or a separator does nothing.
    Q_INVOKABLE void trigger();

Q_SIGNALS:
    void triggered();
    void textChanged();
    void shortcutChanged();
    void enabledChanged();
    void separatorChanged();

private:
    QString m_text;
    QString m_shortcut;
    bool m_enabled = true;
    bool m_separator = false;
};
