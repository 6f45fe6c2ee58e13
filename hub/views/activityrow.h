#pragma once

#include "hub/model/activityitem.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

/**
 * @brief One row of the activity screen: an entry's message, its time of day and, while it is
 * under way, its progress.
 */
struct ActivityRow {
    QUuid id;
    QString message;
    /// Hours and minutes in the user's locale, without the date.
    QString time;
    /// Shown as a progress bar; none when the entry has no progress or it reached 1.
    std::optional<double> progress;

    friend bool operator==(const ActivityRow &, const ActivityRow &) = default;

    [[nodiscard]] static ActivityRow make(const ActivityItem &item, const QLocale &locale, const QTimeZone &zone);
    /// The bar an entry shows: its progress while below 1, else none.
    [[nodiscard]] static std::optional<double> barOf(const ActivityItem &item);
    /// The log's rows, newest (last appended) first.
    [[nodiscard]] static QList<ActivityRow> rows(const QList<ActivityItem> &items, const QLocale &locale,
                                                 const QTimeZone &zone);
};
