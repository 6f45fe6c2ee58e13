/*
 * Keeps small named flags and strings in an INI file through QSettings. Each key is escaped so
 * that a name containing slashes or backslashes stays a single key and does not become nested
 * groups. Because an INI file hands values back as text, boolean reads accept only true, false, 1
 * and 0; any other text reads as absent. Writes go to QSettings and reach disk on sync() or
 * whenever QSettings flushes on its own.
 */
#include "userdefaults.h"

#include <QStandardPaths>

namespace {
// QSettings treats '/' and '\' as group separators; escape them so a key stays one key.
QString storedKey(const QString &key)
{
    QString k = key;
    // '%' is escaped first, so the escapes added next are not escaped again and different keys
    // never collide: "a/b" becomes "a%2Fb", while a key written "a%2Fb" becomes "a%252Fb".
    k.replace(QLatin1Char('%'), QLatin1String("%25"));
    k.replace(QLatin1Char('/'), QLatin1String("%2F"));
    k.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return k;
}
}

UserDefaults::UserDefaults() : UserDefaults(defaultPath()) {}

UserDefaults::UserDefaults(const QString &path)
    : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
}

QString UserDefaults::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/corvane/com.corvane.hub.ini");
}

QString UserDefaults::path() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(storedKey(key));
}

bool UserDefaults::boolValue(const QString &key) const
{
    return optionalBool(key).value_or(false);
}

std::optional<bool> UserDefaults::optionalBool(const QString &key) const
{
    const QVariant v = m_settings->value(storedKey(key));
    if (!v.isValid())
        return std::nullopt;
    // INI files keep every value as text.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = m_settings->value(storedKey(key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void UserDefaults::setBool(const QString &key, bool value)
{
    m_settings->setValue(storedKey(key), value);
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    m_settings->setValue(storedKey(key), value);
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(storedKey(key));
}

void UserDefaults::sync()
{
    m_settings->sync();
}
