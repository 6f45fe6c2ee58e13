/*
 * Turns activity log entries into display rows. make copies an entry's id and message, shows its
 * time of day in the given zone as the locale's short time without seconds, and keeps its progress
 * only through barOf. rows builds the list in reverse, so the entry appended last comes first.
 */
#include "hub/views/activityrow.h"

#include <QRegularExpression>

namespace {

// The locale's short time without seconds: some locales' short format keeps them.
QString hoursAndMinutesFormat(const QLocale &locale)
{
    // Matches a run of "s" together with one separator before it, unless that character is an
    // hour, minute or am/pm letter; "HH:mm:ss" becomes "HH:mm".
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApP]?s+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return format.trimmed();
}

} // namespace

ActivityRow ActivityRow::make(const ActivityItem &item, const QLocale &locale, const QTimeZone &zone)
{
    ActivityRow row;
    row.id = item.id;
    row.message = item.message;
    row.time = locale.toString(item.date.toTimeZone(zone).time(), hoursAndMinutesFormat(locale));
    row.progress = barOf(item);
    return row;
}

std::optional<double> ActivityRow::barOf(const ActivityItem &item)
{
    // Progress 0.5 gives a bar. Progress of 1 or more, or none at all, gives nullopt, so a
    // finished entry shows no bar.
    return item.progress && *item.progress < 1 ? item.progress : std::nullopt;
}

QList<ActivityRow> ActivityRow::rows(const QList<ActivityItem> &items, const QLocale &locale, const QTimeZone &zone)
{
    QList<ActivityRow> rows;
    rows.reserve(items.size());
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        rows.append(make(*it, locale, zone));
    return rows;
}
