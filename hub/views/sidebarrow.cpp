/*
 * Builds the sidebar's rows, one per screen in HubScreen::allCases order, each with a symbol name;
 * only the apps row carries the update count as its badge, which shows as text unless zero.
 */
#include "hub/views/sidebarrow.h"

namespace {

QString symbolFor(HubScreen screen)
{
    switch (screen.value()) {
    case HubScreen::Apps: return QStringLiteral("square.grid.2x2");
    case HubScreen::Engine: return QStringLiteral("waveform.circle");
    case HubScreen::Activity: return QStringLiteral("list.bullet.rectangle");
    case HubScreen::Settings: return QStringLiteral("gearshape");
    }
    Q_UNREACHABLE();
}

} // namespace

QString SidebarRow::badgeText() const
{
    // A badge of 3 gives "3"; zero gives a null string, so no badge is drawn.
    return badge == 0 ? QString() : QString::number(badge);
}

QList<SidebarRow> SidebarRow::rows(int updateCount)
{
    QList<SidebarRow> rows;
    for (const HubScreen &screen : HubScreen::allCases())
        rows.append({screen, screen.title(), symbolFor(screen), screen == HubScreen::Apps ? updateCount : 0});
    return rows;
}
