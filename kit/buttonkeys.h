#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

/**
 * @brief Return and keypad Enter press the control they are attached to, as Space does.
 *
 * Desktop buttons, links and switches act on Return while they hold the focus; a window's
 * default action (a `Shortcut` on Return) belongs to Return only when the focus is elsewhere.
 * Attached to a control (`ButtonKeys.enabled: true`), this claims Return and Enter before any
 * shortcut sees them and hands the control a Space press and release in their place, so the
 * control's own Space handling (pressed look on key down, action on release) is the only one.
 * Auto-repeated Return and Enter do nothing: holding the key presses once.
 */
class ButtonKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ButtonKeys is an attached property")
    QML_ATTACHED(ButtonKeys)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit ButtonKeys(QObject *control);

    static ButtonKeys *qmlAttachedProperties(QObject *control);

    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    /// Return or keypad Enter with no modifier held.
    [[nodiscard]] static bool pressesLikeSpace(const QKeyEvent &event);

Q_SIGNALS:
    void enabledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_enabled = true;
};
