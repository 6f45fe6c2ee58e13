#pragma once

#include "hub/model/hubscreen.h"
#include "hub/views/sidebarrow.h"

#include <QList>
#include <QString>

#include <optional>

/**
 * @brief What the main window shows for the selected screen and the number of updates.
 */
struct RootViewContent {
    static inline const QString untitled = QStringLiteral("Corvane");

    QList<SidebarRow> rows;
    /// The screen in the detail column: the selected one, or the apps screen when none is.
    HubScreen detail = HubScreen::Apps;
    /// The window's title: the selected screen's, or the product name when none is selected.
    QString title;

    friend bool operator==(const RootViewContent &, const RootViewContent &) = default;

    [[nodiscard]] static RootViewContent make(std::optional<HubScreen> selected, int updateCount);
};
