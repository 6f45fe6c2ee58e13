#pragma once

#include "hub/model/hubmodel.h"
#include "hub/views/rootviewcontent.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The main window's sidebar, title and detail screen for QML, following the hub model.
 *
 * The selection lives in the model, so it survives the window being closed and reopened.
 */
class RootViewPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    /// One map per row: title, symbol, badge (text, empty for none).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    /// The title of the screen in the detail column.
    Q_PROPERTY(QString detailScreen READ detailScreen NOTIFY contentChanged)
    /// The selected row; -1 when none is.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY contentChanged)

public:
    explicit RootViewPresenter(QObject *parent = nullptr);

    [[nodiscard]] HubModel *model() const { return m_model; }
    void setModel(HubModel *model);

    [[nodiscard]] const RootViewContent &content() const { return m_content; }
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QString title() const { return m_content.title; }
    [[nodiscard]] QString detailScreen() const { return m_content.detail.title(); }
    [[nodiscard]] int selectedIndex() const;

    /// Chooses the row at `index`; any index outside the rows clears the selection.
    Q_INVOKABLE void select(int index);
    /// Moves the selection by `delta` rows, staying within the rows; from no selection, the
    /// first or last row is chosen.
    Q_INVOKABLE void moveSelection(int delta);
    /// The toolbar's button: starts an update check and returns at once.
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void modelChanged();
    void contentChanged();

private:
    void update();

    QPointer<HubModel> m_model;
    RootViewContent m_content;
};
