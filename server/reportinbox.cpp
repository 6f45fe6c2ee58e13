/*
 * Keeps each kind's reports as compact JSON text, drops the oldest first to stay within the count
 * and byte caps, and parses the text back on every read.
 */
#include "reportinbox.h"

#include <QJsonDocument>

const QStringList &ReportInbox::kinds()
{
    static const QStringList names{QStringLiteral("crash"), QStringLiteral("error"), QStringLiteral("analytics")};
    return names;
}

void ReportInbox::add(const QString &kind, const QJsonObject &report)
{
    // Kept as text: a parsed object takes several times the memory of its JSON.
    QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    std::lock_guard lock(m_mutex);
    Kept &kept = m_reports[kind];
    kept.bytes += text.size();
    kept.reports.append(std::move(text));
    // Trimming runs after the append, so a single report larger than byteCapacity is dropped at
    // once together with every older one, leaving that kind empty.
    while (kept.reports.size() > capacity || kept.bytes > byteCapacity) {
        kept.bytes -= kept.reports.first().size();
        kept.reports.removeFirst();
    }
}

QJsonArray ReportInbox::reports(const QString &kind) const
{
    std::lock_guard lock(m_mutex);
    QJsonArray list;
    // value returns an empty Kept for a kind that never received a report, so the answer is an
    // empty array.
    for (const QByteArray &text : m_reports.value(kind).reports)
        list.append(QJsonDocument::fromJson(text).object());
    return list;
}
