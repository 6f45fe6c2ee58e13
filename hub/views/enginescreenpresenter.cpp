/*
 * Holds the engine screen's content for QML and turns it into lists of maps. The content is
 * rebuilt from the hub model whenever the model signals a change to its catalogue, engine
 * versions, busy state or installed set. trigger finds a button by its action number in the
 * content currently held, so a hidden or disabled button does nothing. Engine work is started
 * through launchAction with a guarded pointer to the model; the application buttons open the
 * product or show it directly.
 */
#include "hub/views/enginescreenpresenter.h"

#include "hub/views/launchaction.h"
#include "hub/views/modelbinding.h"

#include <QVariantMap>

using Action = EngineScreenContent::Action;

EngineScreenPresenter::EngineScreenPresenter(QObject *parent)
    : QObject(parent), m_content(EngineScreenContent::make(std::nullopt, {}, false, {}))
{
}

void EngineScreenPresenter::setModel(HubModel *model)
{
    if (!rebindModel(m_model, model, this, &EngineScreenPresenter::update, &HubModel::manifestChanged,
                     &HubModel::engineVersionsChanged, &HubModel::engineBusyChanged, &HubModel::installedChanged))
        return;
    update();
    Q_EMIT modelChanged();
}

void EngineScreenPresenter::update()
{
    EngineScreenContent content =
        m_model ? EngineScreenContent::make(m_model->manifest(), m_model->engineVersions(), m_model->engineBusy(),
                                            m_model->installed())
                : EngineScreenContent::make(std::nullopt, {}, false, {});
    // Equal content emits nothing, so a model signal that changes nothing on this screen leaves
    // QML's bindings untouched.
    if (content == m_content)
        return;
    m_content = std::move(content);
    Q_EMIT contentChanged();
}

QVariantList EngineScreenPresenter::drivers() const
{
    QVariantList rows;
    for (const EngineScreenContent::DriverRow &row : m_content.drivers)
        rows.append(QVariantMap{{QStringLiteral("name"), row.name}, {QStringLiteral("version"), row.version}});
    return rows;
}

QVariantList EngineScreenPresenter::actions() const
{
    QVariantList buttons;
    for (const EngineScreenContent::Button &button : m_content.actions)
        buttons.append(QVariantMap{{QStringLiteral("title"), button.title},
                                   {QStringLiteral("enabled"), button.enabled},
                                   {QStringLiteral("action"), int(button.action)}});
    return buttons;
}

void EngineScreenPresenter::trigger(int action)
{
    if (!m_model)
        return;
    // A button the screen shows disabled (or not at all) does nothing.
    const auto button = std::find_if(m_content.actions.cbegin(), m_content.actions.cend(),
                                     [action](const EngineScreenContent::Button &b) { return int(b.action) == action; });
    if (button == m_content.actions.cend() || !button->enabled)
        return;

    // Each coroutine captures its own guarded copy and checks it before awaiting, because the task
    // may outlive this call and the model with it.
    const QPointer<HubModel> model(m_model);
    switch (button->action) {
    case Action::InstallEngine:
        launchAction([model]() -> QCoro::Task<> {
            if (model)
                co_await model->installEngine();
        });
        break;
    case Action::RestartAudio:
        launchAction([model]() -> QCoro::Task<> {
            if (model)
                co_await model->restartAudio();
        });
        break;
    case Action::Pelko:
        openOrInstall(CorvaneProduct::Pelko);
        break;
    case Action::Ombrel:
        openOrInstall(CorvaneProduct::Ombrel);
        break;
    }
}

// Called only from trigger, after m_model has been checked, so it dereferences the model without a
// null check.
void EngineScreenPresenter::openOrInstall(const CorvaneProduct &product)
{
    // Decided by what is installed at the press, not by the label shown.
    if (m_model->installed().contains(product))
        m_model->open(product);
    else
        m_model->showProduct(product, true);
}
