/*
 * Reads the crash reports the signal handler leaves in a folder and turns each into JSON for
 * sending. takeInventory lists matching files and deletes any beyond the cap, oversized, symbolic
 * links or unparsable, returning the rest newest first. parse checks the fixed line layout. toJson
 * fills a caller's envelope.
 */
#include "hub/reporting/crashreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringDecoder>

#include <algorithm>

namespace {

// These limits keep a damaged report small: at most 128 frames, each cut to 1024 characters.
constexpr int maximumFrames = 128;
constexpr qsizetype maximumFrameLength = 1024;

}

std::optional<CrashReport> CrashReport::parse(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Bytes that aren't valid UTF-8 reject the whole report.
    if (utf8.hasError())
        return std::nullopt;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 6 || lines[0] != QLatin1String("corvane-crash 1"))
        return std::nullopt;

    auto field = [&](int index, QLatin1StringView key) -> std::optional<QString> {
        const QString &line = lines[index];
        // The bare key counts as empty, and "user " with nothing after it also gives an empty
        // value through mid.
        if (line == key)
            return QString();
        if (!line.startsWith(key + QLatin1Char(' ')))
            return std::nullopt;
        return line.mid(key.size() + 1);
    };
    const auto signal = field(1, QLatin1StringView("signal"));
    const auto time = field(2, QLatin1StringView("time"));
    const auto release = field(3, QLatin1StringView("release"));
    const auto user = field(4, QLatin1StringView("user"));
    if (!signal || !time || !release || !user || lines[5] != QLatin1String("backtrace"))
        return std::nullopt;
    bool signalOk = false;
    bool timeOk = false;
    CrashReport report;
    report.signal = signal->toInt(&signalOk);
    const qint64 seconds = time->toLongLong(&timeOk);
    // Non-numeric text, a signal of 0 or below, or a time before the epoch rejects the report.
    if (!signalOk || !timeOk || report.signal <= 0 || seconds < 0)
        return std::nullopt;
    report.time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    report.release = *release;
    report.user = *user;
    // Blank lines, including the one after the final newline, are skipped and do not count toward
    // the frame cap.
    for (qsizetype i = 6; i < lines.size() && report.backtrace.size() < maximumFrames; ++i) {
        if (!lines[i].isEmpty())
            report.backtrace.append(lines[i].left(maximumFrameLength));
    }
    return report;
}

QList<CrashReport> CrashReport::takeInventory(const QString &folder)
{
    QList<CrashReport> reports;
    // QDir::Time lists the newest-modified files first, so the files kept under maximumPending are
    // the newest; QDir::Hidden admits dot-files too.
    const QFileInfoList files = QDir(folder).entryInfoList({QLatin1Char('*') + fileSuffix}, QDir::Files | QDir::Hidden,
                                                           QDir::Time);
    for (const QFileInfo &info : files) {
        const QString path = info.absoluteFilePath();
        // Files past the cap are deleted unread, as are oversized files and symbolic links.
        if (reports.size() >= maximumPending || info.size() > maximumFileSize || info.isSymLink()) {
            QFile::remove(path);
            continue;
        }
        QFile file(path);
        // A file that cannot be opened is left in place for the next inventory.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::optional<CrashReport> report = parse(file.read(maximumFileSize));
        file.close();
        if (!report) {
            QFile::remove(path);
            continue;
        }
        report->path = path;
        reports.append(*report);
    }
    // Reorders by the crash time written inside each report, newest first; stable_sort keeps
    // directory order among equal times.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const CrashReport &a, const CrashReport &b) { return a.time > b.time; });
    return reports;
}

QJsonObject CrashReport::toJson(QJsonObject envelope) const
{
    envelope.insert(QStringLiteral("signal"), signal);
    envelope.insert(QStringLiteral("timestamp"), time.toString(Qt::ISODate));
    envelope.insert(QStringLiteral("backtrace"), QJsonArray::fromStringList(backtrace));
    envelope.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    if (!release.isEmpty())
        envelope.insert(QStringLiteral("release"), release);
    // The "user" key is always present: null when empty, otherwise an object holding the id.
    envelope.insert(QStringLiteral("user"),
                    user.isEmpty() ? QJsonValue() : QJsonValue(QJsonObject{{QStringLiteral("id"), user}}));
    return envelope;
}
