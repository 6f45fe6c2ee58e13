#pragma once

#include <QList>
#include <QPointF>

/**
 * @brief The hub's brand mark: the letter C as one open polyline, and a dot.
 *
 * Coordinates are for a w × h rectangle with its origin top-left and y growing downwards.
 * The dot is a 0.1-point segment that round caps draw as a dot.
 */
namespace CorvaneMark {
[[nodiscard]] QList<QPointF> letter(double w, double h);
[[nodiscard]] QList<QPointF> dot(double w, double h);
}
