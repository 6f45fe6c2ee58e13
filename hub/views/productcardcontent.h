#pragma once

#include "hub/model/installstate.h"
#include "kit/corvaneproduct.h"

#include <QList>
#include <QString>

#include <optional>

/**
 * @brief What a product's card shows for the product's install state: one status line, the
 * download's progress, and the action area (a spinner or up to two buttons).
 *
 * A product with no state behaves exactly as one whose state is unknown.
 */
struct ProductCardContent {
    /// What pressing a card button does. Install, Update and Retry all install.
    enum class Action : quint8 { None, Open, Install };
    enum class ButtonStyle : quint8 { Default, Accent };

    struct Button {
        QString title;
        ButtonStyle style = ButtonStyle::Default;
        bool enabled = true;
        Action action = Action::None;
        friend bool operator==(const Button &, const Button &) = default;
    };

    QString statusLine;
    /// The download's fraction for the progress bar; none outside a download.
    std::optional<double> progress;
    /// A small spinner stands in the action area instead of any button.
    bool showsSpinner = false;
    QList<Button> buttons;
    /// The card is tinted with the product's accent.
    bool highlighted = false;

    friend bool operator==(const ProductCardContent &, const ProductCardContent &) = default;

    [[nodiscard]] static ProductCardContent make(const CorvaneProduct &product, const std::optional<InstallState> &state,
                                                 const std::optional<CorvaneProduct> &highlighted);

    /// The card's status line for a state.
    [[nodiscard]] static QString statusText(const std::optional<InstallState> &state);
    /// The whole percent of a download fraction, truncated toward zero.
    [[nodiscard]] static qint64 percent(double fraction);
};
