/*
 * Mirrors the hub model's activity log as QML rows in reverse order, so row 0 is the newest entry.
 * setModel and setFormat rebuild every row; after that, the model's append, drop and entry-changed
 * signals patch single rows. All row changes go through setRows, so the empty property fires only
 * when emptiness flips.
 */
#include "hub/views/activitylistmodel.h"

ActivityListModel::ActivityListModel(QObject *parent) : QAbstractListModel(parent) {}

void ActivityListModel::setModel(HubModel *model)
{
    if (m_model == model)
        return;
    // Disconnecting every link from the old model keeps its signals from patching rows built for
    // the new one.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &HubModel::activityAppended, this, &ActivityListModel::append);
        connect(m_model, &HubModel::activityDropped, this, &ActivityListModel::drop);
        connect(m_model, &HubModel::activityEntryChanged, this, &ActivityListModel::change);
        // A model that goes away takes its rows with it.
        connect(m_model, &QObject::destroyed, this, &ActivityListModel::reload);
    }
    // Reloads even when the new model is null, which clears the rows.
    reload();
    Q_EMIT modelChanged();
}

void ActivityListModel::setFormat(const QLocale &locale, const QTimeZone &zone)
{
    m_locale = locale;
    m_zone = zone;
    reload();
}

void ActivityListModel::setRows(const std::function<void()> &change)
{
    const bool wasEmpty = empty();
    change();
    if (wasEmpty != empty())
        Q_EMIT emptyChanged();
}

void ActivityListModel::reload()
{
    setRows([this] {
        beginResetModel();
        m_rows = m_model ? ActivityRow::rows(m_model->activity(), m_locale, m_zone) : QList<ActivityRow>();
        endResetModel();
    });
}

void ActivityListModel::append()
{
    setRows([this] {
        beginInsertRows({}, 0, 0);
        // Runs only from a connected model's signal, so m_model is set; the log's last entry, the
        // newest, becomes row 0.
        m_rows.prepend(ActivityRow::make(m_model->activity().constLast(), m_locale, m_zone));
        endInsertRows();
    });
}

void ActivityListModel::drop(int count)
{
    // Dropped entries are the oldest, so they sit at the bottom. Example: with 10 rows, count 3
    // gives first 7 and rows 7 to 9 go; count 15 clamps first to 0 and clears all; count 0 gives
    // first 10 and returns.
    const int first = std::max(0, int(m_rows.size()) - count);
    if (first == m_rows.size())
        return;
    setRows([this, first] {
        beginRemoveRows({}, first, int(m_rows.size()) - 1);
        m_rows.resize(first);
        endRemoveRows();
    });
}

void ActivityListModel::change(int index)
{
    const QList<ActivityItem> &activity = m_model->activity();
    // The newest entry is the first row.
    const int row = int(activity.size()) - 1 - index;
    if (index < 0 || index >= activity.size() || row >= m_rows.size())
        return;
    // Only an entry's progress ever changes; its time need not be formatted again.
    const std::optional<double> bar = ActivityRow::barOf(activity.at(index));
    // Equal progress, including none on both sides, emits nothing.
    if (bar == m_rows.at(row).progress)
        return;
    m_rows[row].progress = bar;
    Q_EMIT dataChanged(this->index(row), this->index(row), {ShowsProgressRole, ProgressRole});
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
