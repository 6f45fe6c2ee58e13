/*
 * Exposes the main window's sidebar, title and selection to QML, following the hub model. update
 * rebuilds the content on the model's screen and state changes and emits contentChanged only when
 * it differs, while selection is read from and written to the model's screen directly.
 */
#include "hub/views/rootviewpresenter.h"

#include "hub/views/launchaction.h"
#include "hub/views/modelbinding.h"

#include <QVariantMap>

// The same content update builds with no model, so a model-less update right after emits nothing.
RootViewPresenter::RootViewPresenter(QObject *parent)
    : QObject(parent), m_content(RootViewContent::make(HubScreen::Apps, 0))
{
}

void RootViewPresenter::setModel(HubModel *model)
{
    if (!rebindModel(m_model, model, this, &RootViewPresenter::update, &HubModel::screenChanged,
                     &HubModel::statesChanged))
        return;
    update();
    Q_EMIT modelChanged();
}

void RootViewPresenter::update()
{
    // Download progress rewrites the states many times a second; the sidebar only changes
    // when the count of updates does.
    RootViewContent content = m_model ? RootViewContent::make(m_model->screen(), m_model->updateCount())
                                      : RootViewContent::make(HubScreen::Apps, 0);
    if (content == m_content)
        return;
    m_content = std::move(content);
    Q_EMIT contentChanged();
}

QVariantList RootViewPresenter::rows() const
{
    QVariantList rows;
    for (const SidebarRow &row : m_content.rows)
        rows.append(QVariantMap{{QStringLiteral("title"), row.title},
                                {QStringLiteral("symbol"), row.symbol},
                                {QStringLiteral("badge"), row.badgeText()}});
    return rows;
}

int RootViewPresenter::selectedIndex() const
{
    // Without a model the apps row counts as selected, matching the detail screen the content
    // shows then.
    const std::optional<HubScreen> selected = m_model ? m_model->screen() : std::optional<HubScreen>(HubScreen::Apps);
    if (!selected)
        return -1;
    // A screen missing from allCases also yields -1 through indexOf.
    return int(HubScreen::allCases().indexOf(*selected));
}

void RootViewPresenter::select(int index)
{
    if (!m_model)
        return;
    const QList<HubScreen> &screens = HubScreen::allCases();
    // Any index outside the rows, including -1, clears the selection rather than being ignored.
    if (index < 0 || index >= screens.size())
        m_model->setScreen(std::nullopt);
    else
        m_model->setScreen(screens.at(index));
}

void RootViewPresenter::moveSelection(int delta)
{
    const int count = int(HubScreen::allCases().size());
    const int current = selectedIndex();
    // Example with 4 rows: from no selection, delta 1 starts at -1 and lands on row 0, delta -1
    // starts at 4 and lands on row 3; from row 3, delta 2 clamps to row 3.
    const int start = current >= 0 ? current : (delta > 0 ? -1 : count);
    select(std::clamp(start + delta, 0, count - 1));
}

void RootViewPresenter::checkForUpdates()
{
    // The model is captured by QPointer and checked inside the task, since the task may run on
    // after the model is gone.
    launchAction([model = QPointer<HubModel>(m_model)]() -> QCoro::Task<> {
        if (model)
            co_await model->checkForUpdates();
    });
}
