#pragma once

#include "platform/settingresult.h"

#include <QString>
#include <QStringList>

#include <optional>

class BundleSettings;

/// How one system tool is run on this platform: a program and the fixed options before the
/// caller's own arguments.
struct ToolInvocation {
    QString program;
    QStringList leadingArguments;

    friend bool operator==(const ToolInvocation &, const ToolInvocation &) = default;
};

/**
 * @brief The stand-ins for the system tools the install road calls, looked up by the tools'
 * own paths.
 *
 * | system tool          | stand-in (in the tools folder) | fixed leading options              |
 * |----------------------|--------------------------------|------------------------------------|
 * | /usr/bin/codesign    | corvane-codesign               | --trust TRUST                      |
 * | /usr/sbin/spctl      | corvane-spctl                  | --trust TRUST                      |
 * | /usr/sbin/pkgutil    | corvane-pkgutil                | --trust TRUST                      |
 * | /usr/bin/hdiutil     | corvane-hdiutil                | --trust TRUST                      |
 * | /usr/sbin/installer  | corvane-installer              | --trust TRUST --system-root ROOT   |
 * | /usr/bin/ditto       | corvane-ditto                  |                                    |
 * | /usr/bin/killall     | corvane-restart-audio          |                                    |
 *
 * TRUST is the code-signing trust file, ROOT the system root (both from the bundle settings).
 */
class ToolTable
{
public:
    ToolTable(QString toolsFolder, QString trustFile, QString systemRoot);

    /// The table for these bundle settings: CorvaneCodeSigningTrustFile (absolute; by default
    /// `<tools folder>/../share/corvane-hub/codesigning.trust`) and CorvaneSystemRoot.
    [[nodiscard]] static SettingResult<ToolTable> fromSettings(const BundleSettings &settings, const QString &toolsFolder);

    /// The stand-in for the system tool at `systemPath`; none for a tool it does not know.
    [[nodiscard]] std::optional<ToolInvocation> lookup(const QString &systemPath) const;
    /// Every stand-in program, for checking that only root can change them.
    [[nodiscard]] QStringList programs() const;
    [[nodiscard]] const QString &trustFile() const { return m_trustFile; }

private:
    QString m_toolsFolder;
    QString m_trustFile;
    QString m_systemRoot;
};
