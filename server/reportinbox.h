#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <mutex>

/// Crash reports, error reports and analytics events the hub sent, kept in memory for tests to read.
class ReportInbox
{
public:
    /// The newest this many of each kind are kept.
    static constexpr int capacity = 1000;

    [[nodiscard]] static const QStringList &kinds();
    void add(const QString &kind, const QJsonObject &report);
    [[nodiscard]] QJsonArray reports(const QString &kind) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QJsonArray> m_reports;
};
