#pragma once

#include <QString>

#include <mutex>
#include <optional>

class AccountDirectory;
class ScriptStore;

/**
 * @brief Accounts, sessions, device keys and scripts kept in one JSON file across runs.
 *
 * Loaded at start; written after every change, whole, into a new owner-only file that then
 * replaces the old one, so a crash leaves either the old state or the new. A file that exists
 * but cannot be read or understood stops the server with a message and is left untouched.
 */
class StateFile
{
public:
    StateFile(QString path, AccountDirectory &directory, ScriptStore &scripts)
        : m_path(std::move(path)), m_directory(directory), m_scripts(scripts) {}

    /// Restores the stores from the file, when there is one; the error is a message for the user.
    [[nodiscard]] std::optional<QString> load();
    /// Writes the stores' state; the error is a message for the user.
    std::optional<QString> save();

private:
    QString m_path;
    AccountDirectory &m_directory;
    ScriptStore &m_scripts;
    std::mutex m_mutex;
};
