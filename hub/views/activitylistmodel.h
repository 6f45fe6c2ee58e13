#pragma once

#include "hub/model/hubmodel.h"
#include "hub/views/activityrow.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The activity log as a list for QML, newest entry first, following the hub model.
 *
 * Follows the log change by change: a new entry is inserted at the top, dropped entries are
 * removed at the bottom and a changed entry (its progress) is updated in place, so the work per
 * change does not grow with the log, and the list neither flickers nor loses its scroll
 * position while a download reports progress.
 */
class ActivityListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, MessageRole, TimeRole, ShowsProgressRole, ProgressRole };

    explicit ActivityListModel(QObject *parent = nullptr);

    [[nodiscard]] HubModel *model() const { return m_model; }
    void setModel(HubModel *model);
    [[nodiscard]] bool empty() const { return m_rows.isEmpty(); }
    [[nodiscard]] const QList<ActivityRow> &rows() const { return m_rows; }

    /// Times are shown in this locale and zone (the user's by default).
    void setFormat(const QLocale &locale, const QTimeZone &zone);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void modelChanged();
    void emptyChanged();

private:
    /// Shows the whole log again (a new model or format).
    void reload();
    void append();
    void drop(int count);
    void change(int index);
    void setRows(const std::function<void()> &change);

    QPointer<HubModel> m_model;
    QList<ActivityRow> m_rows;
    QLocale m_locale;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};
