/*
 * Holds the folder to publish from, behind a mutex so tests can switch it while requests read it.
 * set loads the catalogue only to validate it, and current reloads it on every call.
 */
#include "releasesfolder.h"

std::optional<QString> ReleasesFolder::set(const QString &dir)
{
    auto loaded = ReleaseCatalog::load(dir);
    if (const QString *error = std::get_if<QString>(&loaded))
        return *error;
    std::lock_guard lock(m_mutex);
    m_dir = std::get<ReleaseCatalog>(loaded).dir();
    return std::nullopt;
}

std::optional<std::variant<ReleaseCatalog, QString>> ReleasesFolder::current() const
{
    QString dir;
    {
        std::lock_guard lock(m_mutex);
        dir = m_dir;
    }
    if (dir.isEmpty())
        return std::nullopt;
    return ReleaseCatalog::load(dir);
}
