#include "hub/views/appsscreenpresenter.h"

void AppsScreenPresenter::setModel(HubModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model)
        connect(m_model, &HubModel::manifestErrorChanged, this, &AppsScreenPresenter::manifestErrorChanged);
    Q_EMIT manifestErrorChanged();
    Q_EMIT modelChanged();
}

QStringList AppsScreenPresenter::products()
{
    QStringList identifiers;
    for (const CorvaneProduct &product : CorvaneProduct::suite())
        identifiers << product.rawValue();
    return identifiers;
}
