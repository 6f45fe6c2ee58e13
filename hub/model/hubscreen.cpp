/*
 * Maps each of the four screen cases to its display title and back. fromTitle walks allCases and
 * compares each title, so a lookup matches exact, case-sensitive text only.
 */
#include "hub/model/hubscreen.h"

std::optional<HubScreen> HubScreen::fromTitle(QStringView title)
{
    for (const HubScreen &screen : allCases())
        if (screen.title() == title)
            return screen;
    return std::nullopt;
}

const QList<HubScreen> &HubScreen::allCases()
{
    static const QList<HubScreen> cases{Apps, Engine, Activity, Settings};
    return cases;
}

QString HubScreen::title() const
{
    switch (m_case) {
    case Apps: return QStringLiteral("Apps");
    case Engine: return QStringLiteral("Audio Engine");
    case Activity: return QStringLiteral("Activity");
    case Settings: return QStringLiteral("Settings");
    }
    // Reached only when m_case holds a value outside the four enumerators.
    Q_UNREACHABLE();
}
