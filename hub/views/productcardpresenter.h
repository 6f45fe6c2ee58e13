#pragma once

#include "hub/model/hubmodel.h"
#include "hub/views/productcardcontent.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

/**
 * @brief One product card's texts, progress and buttons for QML, following the hub model.
 */
class ProductCardPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    /// The product's identifier.
    Q_PROPERTY(QString product READ productIdentifier WRITE setProductIdentifier NOTIFY productChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY actionsChanged)
    /// One map per button, in order: title, accent (bool), enabled, action (pass to `trigger`).
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY actionsChanged)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY highlightedChanged)

public:
    explicit ProductCardPresenter(QObject *parent = nullptr);

    [[nodiscard]] HubModel *model() const { return m_model; }
    void setModel(HubModel *model);
    [[nodiscard]] QString productIdentifier() const { return m_product ? m_product->rawValue() : QString(); }
    void setProductIdentifier(const QString &identifier);

    [[nodiscard]] const ProductCardContent &content() const { return m_content; }
    [[nodiscard]] QString statusLine() const { return m_content.statusLine; }
    [[nodiscard]] bool showsProgress() const { return m_content.progress.has_value(); }
    [[nodiscard]] double progress() const { return m_content.progress.value_or(0); }
    [[nodiscard]] bool showsSpinner() const { return m_content.showsSpinner; }
    [[nodiscard]] QVariantList buttons() const;
    [[nodiscard]] bool highlighted() const { return m_content.highlighted; }

    /// Runs a button's action: opens at once, or starts the install and returns at once.
    Q_INVOKABLE void trigger(int action);

Q_SIGNALS:
    void modelChanged();
    void productChanged();
    void statusChanged();
    void actionsChanged();
    void highlightedChanged();

private:
    void update();

    QPointer<HubModel> m_model;
    std::optional<CorvaneProduct> m_product;
    ProductCardContent m_content;
};
