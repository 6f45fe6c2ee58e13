#pragma once

#include "hub/views/hubmenuaction.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

/**
 * @brief A menu of the menu bar: its title and its entries, in order.
 *
 * The title marks its Alt mnemonic with "&" ("&File"); "&&" stands for a plain
 * "&".
 */
class HubMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    /// The title as read aloud and written in plain text ("File").
    Q_PROPERTY(QString text READ text NOTIFY titleChanged)
    /// The title for a styled text, its mnemonic underlined ("<u>F</u>ile").
    Q_PROPERTY(QString styledText READ styledText NOTIFY titleChanged)
    Q_PROPERTY(QQmlListProperty<HubMenuAction> actions READ actionList CONSTANT)
    Q_CLASSINFO("DefaultProperty", "actions")

public:
    explicit HubMenu(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] QString title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString styledText() const;
    /// The mnemonic's letter in upper case; null when the title has none.
    [[nodiscard]] QChar mnemonic() const;

    [[nodiscard]] const QList<HubMenuAction *> &actions() const { return m_actions; }
    [[nodiscard]] QQmlListProperty<HubMenuAction> actionList() { return {this, &m_actions}; }

    /// Whether the entry at `index` exists and can be chosen.
    [[nodiscard]] bool isSelectable(int index) const
    {
        return index >= 0 && index < m_actions.size() && m_actions[index]->isSelectable();
    }
    /// The entry `step` places after `from` (before it when negative) that can be
    /// chosen, round from either end; from -1 the first or the last. -1 when none
    /// can be chosen.
    [[nodiscard]] int nextSelectable(int from, int step) const;

Q_SIGNALS:
    void titleChanged();

private:
    QString m_title;
    QList<HubMenuAction *> m_actions;
};
