#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

/**
 * @brief One entry of the hub's activity log.
 */
struct ActivityItem {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id CONSTANT)
    Q_PROPERTY(QDateTime date MEMBER date CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    /// The progress fraction, or undefined for a plain entry.
    Q_PROPERTY(QVariant progress READ progressValue CONSTANT)
public:
    QUuid id;
    QDateTime date;
    QString message;
    /// A fraction 0…1 shown as a progress bar; none for plain entries.
    std::optional<double> progress;

    [[nodiscard]] QVariant progressValue() const { return progress ? QVariant(*progress) : QVariant(); }

    friend bool operator==(const ActivityItem &, const ActivityItem &) = default;
};
