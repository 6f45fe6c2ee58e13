#pragma once

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

/**
 * @brief One of the hub's screens, identified by its title.
 */
class HubScreen
{
    Q_GADGET
public:
    enum Case : quint8 { Apps, Engine, Activity, Settings };
    Q_ENUM(Case)

    constexpr HubScreen(Case c) : m_case(c) {} // NOLINT: a case is a screen

    /// Exactly one of the four titles gives its screen; any other text gives none.
    [[nodiscard]] static std::optional<HubScreen> fromTitle(QStringView title);
    /// Apps, Audio Engine, Activity, Settings.
    [[nodiscard]] static const QList<HubScreen> &allCases();

    [[nodiscard]] constexpr Case value() const { return m_case; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString id() const { return title(); }

    friend bool operator==(const HubScreen &a, const HubScreen &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

[[nodiscard]] inline size_t qHash(const HubScreen &screen, size_t seed = 0)
{
    return qHash(screen.title(), seed);
}
