/*
 * Keeps one product card's content in step with the hub model for QML. Setting the model or the
 * product, and the model's statesChanged and highlightedChanged signals, all land in update, which
 * looks the product up in the model's states, builds fresh content and emits only the signals
 * whose part changed. Buttons reach QML as maps whose action number comes back through trigger.
 */
#include "hub/views/productcardpresenter.h"

#include "hub/views/launchaction.h"
#include "hub/views/modelbinding.h"

#include <QVariantMap>

using Action = ProductCardContent::Action;

// Starts as a card with no state and no highlight, so QML reads a valid status before any model is
// set.
ProductCardPresenter::ProductCardPresenter(QObject *parent)
    : QObject(parent), m_content(ProductCardContent::make(CorvaneProduct::Hub, std::nullopt, std::nullopt))
{
}

void ProductCardPresenter::setModel(HubModel *model)
{
    if (!rebindModel(m_model, model, this, &ProductCardPresenter::update, &HubModel::statesChanged,
                     &HubModel::highlightedChanged))
        return;
    update();
    Q_EMIT modelChanged();
}

void ProductCardPresenter::setProductIdentifier(const QString &identifier)
{
    // When fromRawValue yields no product the card is cleared; another identifier that also yields
    // none counts as no change.
    const std::optional<CorvaneProduct> product = CorvaneProduct::fromRawValue(identifier);
    if (m_product == product)
        return;
    m_product = product;
    update();
    Q_EMIT productChanged();
}

void ProductCardPresenter::update()
{
    std::optional<InstallState> state;
    std::optional<CorvaneProduct> highlighted;
    if (m_model && m_product) {
        // A product missing from the states map is left without state and so shows as unknown.
        const auto found = m_model->states().constFind(*m_product);
        if (found != m_model->states().cend())
            state = *found;
        highlighted = m_model->highlighted();
    }
    // Without a product nothing can match the highlight; the hub stands in for none.
    ProductCardContent content =
        ProductCardContent::make(m_product.value_or(CorvaneProduct::Hub), state, m_product ? highlighted : std::nullopt);

    // Progress moving alone counts as a status change, since the bar shares statusChanged with the
    // status line.
    const bool statusChanged = content.statusLine != m_content.statusLine || content.progress != m_content.progress;
    const bool actionsChanged = content.buttons != m_content.buttons || content.showsSpinner != m_content.showsSpinner;
    const bool highlightChanged = content.highlighted != m_content.highlighted;
    // Stored before emitting, so handlers read the new content through the getters.
    m_content = std::move(content);
    if (statusChanged)
        Q_EMIT this->statusChanged();
    if (actionsChanged)
        Q_EMIT this->actionsChanged();
    if (highlightChanged)
        Q_EMIT highlightedChanged();
}

QVariantList ProductCardPresenter::buttons() const
{
    QVariantList buttons;
    for (const ProductCardContent::Button &button : m_content.buttons)
        buttons.append(QVariantMap{{QStringLiteral("title"), button.title},
                                   {QStringLiteral("accent"), button.style == ProductCardContent::ButtonStyle::Accent},
                                   {QStringLiteral("enabled"), button.enabled},
                                   {QStringLiteral("action"), int(button.action)}});
    return buttons;
}

void ProductCardPresenter::trigger(int action)
{
    if (!m_model || !m_product)
        return;
    // Open runs at once; Install goes through launchAction, so the button returns while the
    // install runs.
    switch (Action(action)) {
    case Action::Open:
        m_model->open(*m_product);
        break;
    case Action::Install:
        // The model is held by QPointer and the product by value: the task may outlive this
        // presenter and the model, and checks the model before installing.
        launchAction([model = QPointer<HubModel>(m_model), product = *m_product]() -> QCoro::Task<> {
            if (model)
                co_await model->install(product);
        });
        break;
    case Action::None:
        break;
    }
}
