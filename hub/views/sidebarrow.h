#pragma once

#include "hub/model/hubscreen.h"

#include <QList>
#include <QString>

/**
 * @brief One row of the main window's sidebar: a screen's title, its symbol and its badge.
 */
struct SidebarRow {
    HubScreen screen;
    QString title;
    /// A system-symbol name (drawn through the kit's glyph table).
    QString symbol;
    /// A count shown beside the title; zero shows nothing.
    int badge = 0;

    /// The badge as shown: empty for zero.
    [[nodiscard]] QString badgeText() const;

    /// One row per screen, in the screens' order; only the apps row counts the updates.
    [[nodiscard]] static QList<SidebarRow> rows(int updateCount);

    friend bool operator==(const SidebarRow &, const SidebarRow &) = default;
};
