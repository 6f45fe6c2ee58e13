#include "reportinbox.h"

const QStringList &ReportInbox::kinds()
{
    static const QStringList names{QStringLiteral("crash"), QStringLiteral("error"), QStringLiteral("analytics")};
    return names;
}

void ReportInbox::add(const QString &kind, const QJsonObject &report)
{
    std::lock_guard lock(m_mutex);
    QJsonArray &list = m_reports[kind];
    list.append(report);
    while (list.size() > capacity)
        list.removeFirst();
}

QJsonArray ReportInbox::reports(const QString &kind) const
{
    std::lock_guard lock(m_mutex);
    return m_reports.value(kind);
}
