#pragma once

#include "hub/model/hubmodel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The apps screen's cards and catalogue notice for QML, following the hub model.
 */
class AppsScreenPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    /// The suite's product identifiers in the suite's order: one card each.
    Q_PROPERTY(QStringList products READ products CONSTANT)
    /// Whether the last catalogue check failed, and why.
    Q_PROPERTY(bool showsManifestError READ showsManifestError NOTIFY manifestErrorChanged)
    Q_PROPERTY(QString manifestError READ manifestError NOTIFY manifestErrorChanged)

public:
    using QObject::QObject;

    [[nodiscard]] HubModel *model() const { return m_model; }
    void setModel(HubModel *model);

    [[nodiscard]] static QStringList products();
    [[nodiscard]] bool showsManifestError() const { return m_model && m_model->manifestError().has_value(); }
    [[nodiscard]] QString manifestError() const { return m_model ? m_model->manifestErrorText() : QString(); }

Q_SIGNALS:
    void modelChanged();
    void manifestErrorChanged();

private:
    QPointer<HubModel> m_model;
};
