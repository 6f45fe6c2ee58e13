#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/**
 * @brief A crash report as the crash handler wrote it to disk.
 *
 * The file is text: the line "corvane-crash 1", then "signal N", "time SECONDS",
 * "release TEXT" and "user TEXT" lines (the last two may be empty), then "backtrace" and one
 * stack frame per line.
 */
struct CrashReport {
    static inline const QString fileSuffix = QStringLiteral(".crash");
    /// Larger files are not reports of ours and are removed unread.
    static constexpr qint64 maximumFileSize = 256 * 1024;
    /// At most this many reports wait in the folder; older ones are removed.
    static constexpr int maximumPending = 20;

    QString path;
    int signal = 0;
    QDateTime time;
    QString release;
    QString user;
    QStringList backtrace;

    /// Reads a report's text; none when it is not one.
    [[nodiscard]] static std::optional<CrashReport> parse(const QByteArray &text);
    /// The reports waiting in `folder`, newest first. Files that are not reports, and reports
    /// beyond the newest `maximumPending`, are removed.
    [[nodiscard]] static QList<CrashReport> takeInventory(const QString &folder);

    /// The report's JSON body laid over a sending client's own fields: what the crashed
    /// process knew wins over what the sending one knows now.
    [[nodiscard]] QJsonObject toJson(QJsonObject envelope) const;
};
