#pragma once

#include <QList>

/// The smallest and the middle of a set of figures.
struct Spread {
    double min = 0;
    double median = 0;

    [[nodiscard]] static Spread of(QList<double> values);
};
