#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class BundleSettings;

/**
 * @brief The account subsystem's static settings.
 *
 * The statics are read once from the main bundle settings (thread-safe) and never change;
 * `fromSettings` is the pure rule behind them, for tests and callers with settings of their own.
 */
class CorvaneAccountConfig
{
public:
    /// The built-in account server: a reserved name that can never reach a stranger's server.
    static constexpr const char *defaultAPIBaseURL = "https://account.corvane.invalid";

    struct Values {
        QUrl apiBaseURL;
        std::optional<QString> keychainAccessGroup;
    };
    [[nodiscard]] static Values fromSettings(const BundleSettings &settings);

    [[nodiscard]] static QUrl apiBaseURL();
    [[nodiscard]] static std::optional<QString> keychainAccessGroup();
    /// Seconds between session refreshes (six hours).
    [[nodiscard]] static constexpr double refreshInterval() { return 21600.0; }
    /// Seconds that must pass since the last refresh before becoming active refreshes again.
    [[nodiscard]] static constexpr double minimumRefreshGap() { return 60.0; }

private:
    static const Values &mainValues();
};
