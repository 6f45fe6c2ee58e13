#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/**
 * @brief Turns Qt's abort where no display can be opened into one line and exit status 1.
 *
 * Qt ends a process whose platform plugin cannot start with an abort, after its own lines
 * (and advice to reinstall). Held around the construction of the application: the messages Qt
 * prints meanwhile are kept back, and given to the previous handler once the application
 * exists; if the platform cannot start, "corvane-hub: cannot open a display (REASON)" is printed
 * instead and the process exits with status 1.
 */
class DisplayGuard
{
public:
    /// `arguments` are the command line's, program name excluded (for `-platform` and `-display`).
    DisplayGuard(const QProcessEnvironment &environment, const QStringList &arguments);
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    /// Why no display could be opened, in the words of the line above.
    [[nodiscard]] static QString reason(const QProcessEnvironment &environment, const QStringList &arguments);
};
