#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

/**
 * @brief Crash reports, error reports and analytics events the hub sent, kept in memory for
 * tests to read.
 *
 * Anyone may send them, so each kind is bounded by count and by bytes: the oldest go first.
 */
class ReportInbox
{
public:
    /// At most this many of each kind are kept.
    static constexpr int capacity = 1000;
    /// And at most this many bytes (of compact JSON) of each kind.
    static constexpr qsizetype byteCapacity = 16 * 1024 * 1024;

    [[nodiscard]] static const QStringList &kinds();
    void add(const QString &kind, const QJsonObject &report);
    [[nodiscard]] QJsonArray reports(const QString &kind) const;

private:
    struct Kept {
        QList<QByteArray> reports; ///< compact JSON, oldest first
        qsizetype bytes = 0;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Kept> m_reports;
};
