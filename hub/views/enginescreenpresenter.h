#pragma once

#include "hub/model/hubmodel.h"
#include "hub/views/enginescreencontent.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The audio engine screen's driver rows, engine line and actions for QML, following the
 * hub model.
 */
class EngineScreenPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    /// One map per driver: name, version.
    Q_PROPERTY(QVariantList drivers READ drivers NOTIFY contentChanged)
    /// Empty when the engine is not offered.
    Q_PROPERTY(QString engineLine READ engineLine NOTIFY contentChanged)
    /// One map per button, in order: title, enabled, action (pass to `trigger`).
    Q_PROPERTY(QVariantList actions READ actions NOTIFY contentChanged)

public:
    explicit EngineScreenPresenter(QObject *parent = nullptr);

    [[nodiscard]] HubModel *model() const { return m_model; }
    void setModel(HubModel *model);

    [[nodiscard]] const EngineScreenContent &content() const { return m_content; }
    [[nodiscard]] QVariantList drivers() const;
    [[nodiscard]] QString engineLine() const { return m_content.engineLine.value_or(QString()); }
    [[nodiscard]] QVariantList actions() const;

    /// Runs a button's action. Engine actions start and return at once; the application
    /// buttons open the application, or show it on the apps screen and install it.
    Q_INVOKABLE void trigger(int action);

Q_SIGNALS:
    void modelChanged();
    void contentChanged();

private:
    void update();
    void openOrInstall(const CorvaneProduct &product);

    QPointer<HubModel> m_model;
    EngineScreenContent m_content;
};
