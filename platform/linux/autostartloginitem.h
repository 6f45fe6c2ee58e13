#pragma once

#include "platform/loginitem.h"

/**
 * @brief The hub's login item as a freedesktop autostart entry.
 *
 * The entry is `<autostart folder>/com.corvane.hub.desktop` (normally
 * `$XDG_CONFIG_HOME/autostart`) and starts `program`. An entry that the desktop's own
 * settings switched off (Hidden, X-GNOME-Autostart-enabled=false) counts as disabled.
 */
class AutostartLoginItem : public LoginItem
{
public:
    AutostartLoginItem(QString autostartFolder, QString program);
    /// This user's autostart folder and this program.
    [[nodiscard]] static AutostartLoginItem forCurrentUser();

    [[nodiscard]] QString entryPath() const;

    [[nodiscard]] bool isEnabled() const override;
    [[nodiscard]] std::optional<QString> registerItem() override;
    [[nodiscard]] std::optional<QString> unregisterItem() override;

    /// `program` as one quoted argument of an Exec line, escaped for a desktop entry file.
    [[nodiscard]] static QString execArgument(const QString &program);

private:
    QString m_folder;
    QString m_program;
};
