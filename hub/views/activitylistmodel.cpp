#include "hub/views/activitylistmodel.h"

#include "hub/views/modelbinding.h"

#include <QSet>

ActivityListModel::ActivityListModel(QObject *parent) : QAbstractListModel(parent) {}

void ActivityListModel::setModel(HubModel *model)
{
    if (!rebindModel(m_model, model, this, &ActivityListModel::update, &HubModel::activityChanged))
        return;
    update();
    Q_EMIT modelChanged();
}

void ActivityListModel::setFormat(const QLocale &locale, const QTimeZone &zone)
{
    m_locale = locale;
    m_zone = zone;
    update();
}

void ActivityListModel::update()
{
    show(m_model ? ActivityRow::rows(m_model->activity(), m_locale, m_zone) : QList<ActivityRow>());
}

void ActivityListModel::show(const QList<ActivityRow> &rows)
{
    const bool wasEmpty = empty();
    apply(rows);
    if (wasEmpty != empty())
        Q_EMIT emptyChanged();
}

void ActivityListModel::apply(const QList<ActivityRow> &rows)
{
    QSet<QUuid> wanted;
    for (const ActivityRow &row : rows)
        wanted.insert(row.id);

    // Entries that left the log (the oldest, at the bottom).
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows.at(i).id))
            continue;
        int first = i;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).id))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }

    // What remains keeps its order; new entries go in where they belong (at the top).
    QSet<QUuid> present;
    for (const ActivityRow &row : std::as_const(m_rows))
        present.insert(row.id);
    int position = 0;
    for (const ActivityRow &row : rows) {
        if (position < m_rows.size() && m_rows.at(position).id == row.id) {
            if (m_rows.at(position) != row) {
                m_rows[position] = row;
                Q_EMIT dataChanged(index(position), index(position));
            }
        } else if (!present.contains(row.id)) {
            beginInsertRows({}, position, position);
            m_rows.insert(position, row);
            endInsertRows();
        } else {
            // The log never reorders its entries; should it ever, start over.
            beginResetModel();
            m_rows = rows;
            endResetModel();
            return;
        }
        ++position;
    }
}

int ActivityListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ActivityListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActivityRow &row = m_rows.at(index.row());
    switch (role) {
    case IdRole: return row.id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case MessageRole: return row.message;
    case TimeRole: return row.time;
    case ShowsProgressRole: return row.progress.has_value();
    case ProgressRole: return row.progress.value_or(0);
    default: return {};
    }
}

QHash<int, QByteArray> ActivityListModel::roleNames() const
{
    return {{IdRole, "rowId"},
            {MessageRole, "message"},
            {TimeRole, "time"},
            {ShowsProgressRole, "showsProgress"},
            {ProgressRole, "progress"}};
}
