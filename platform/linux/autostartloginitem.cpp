/*
 * Manages the hub's freedesktop autostart entry, one desktop file in the autostart folder that
 * starts the program. registerItem writes the whole entry at once. isEnabled reads it back and
 * looks for the lines a desktop uses to switch an entry off. unregisterItem deletes the file.
 */
#include "platform/linux/autostartloginitem.h"

#include "platform/userfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

AutostartLoginItem::AutostartLoginItem(QString autostartFolder, QString program)
    : m_folder(std::move(autostartFolder)), m_program(std::move(program))
{
}

AutostartLoginItem AutostartLoginItem::forCurrentUser()
{
    return AutostartLoginItem(UserFolders::config() + QStringLiteral("/autostart"),
                              QCoreApplication::applicationFilePath());
}

QString AutostartLoginItem::entryPath() const
{
    return m_folder + QStringLiteral("/com.corvane.hub.desktop");
}

bool AutostartLoginItem::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 64 KiB are scanned. Lines are trimmed and must match exactly, so a spaced
    // form such as "Hidden = true" is not recognised.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    // Any readable file without a switch-off line counts as enabled, even an empty one.
    return true;
}

// Worked example: /opt/a$b becomes /opt/a\$b in the loop, then /opt/a\\$b after doubling, and is
// returned as "/opt/a\\$b". Likewise 100% becomes "100%%".
QString AutostartLoginItem::execArgument(const QString &program)
{
    // Inside a quoted argument, ", `, $ and \ take a backslash; then the file's own string
    // escaping doubles every backslash; a literal % is written %%.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // This must run after the loop, so that the backslashes the loop added are doubled as well.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QString> AutostartLoginItem::registerItem()
{
    for (const QChar c : m_program) {
        // A line break would end the Exec line and start a key of the caller's choosing.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The program path %1 cannot be written into an autostart entry.").arg(m_program);
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("Cannot create the folder %1.").arg(m_folder);

    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Corvane\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(m_program));
    // QSaveFile writes to a temporary file and replaces the entry only on commit. A short write or
    // failed commit leaves any earlier entry in place.
    QSaveFile file(entryPath());
    const QByteArray bytes = entry.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}

std::optional<QString> AutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    // exists() follows links, so a dangling link would look absent; the isSymLink check lets it be
    // removed. A missing entry counts as success.
    if (!QFileInfo::exists(entryPath()) && !QFileInfo(entryPath()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Cannot remove %1: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}
