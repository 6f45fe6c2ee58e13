#pragma once

#include "hub/model/hubmodel.h"

#include <QPointer>

/**
 * @brief Points a view's `current` model at `model`, moving `receiver`'s connections from the
 * old model's `signals` to the new one's, each calling `slot`.
 *
 * Returns false, and changes nothing, when `current` already is `model`.
 */
template<typename Receiver, typename... Signals>
bool rebindModel(QPointer<HubModel> &current, HubModel *model, Receiver *receiver,
                 [[maybe_unused]] void (Receiver::*slot)(), Signals... signals)
{
    if (current == model)
        return false;
    if (current)
        QObject::disconnect(current, nullptr, receiver, nullptr);
    current = model;
    if (current)
        (QObject::connect(current.data(), signals, receiver, slot), ...);
    return true;
}
