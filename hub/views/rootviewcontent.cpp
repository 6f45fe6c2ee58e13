/*
 * Builds the sidebar rows, detail screen and title; with no selection the apps screen and the
 * untitled name stand in.
 */
#include "hub/views/rootviewcontent.h"

RootViewContent RootViewContent::make(std::optional<HubScreen> selected, int updateCount)
{
    RootViewContent content;
    content.rows = SidebarRow::rows(updateCount);
    content.detail = selected.value_or(HubScreen::Apps);
    content.title = selected ? selected->title() : untitled;
    return content;
}
