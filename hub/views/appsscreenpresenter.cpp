/*
 * Gives QML the hub model's catalogue error and the suite's product identifiers. Binding a new
 * model re-announces the error properties, since their values now come from that model.
 */
#include "hub/views/appsscreenpresenter.h"

#include "hub/views/modelbinding.h"

void AppsScreenPresenter::setModel(HubModel *model)
{
    if (!rebindModel(m_model, model, this, &AppsScreenPresenter::manifestErrorChanged,
                     &HubModel::manifestErrorChanged))
        return;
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
