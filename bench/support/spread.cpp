/*
 * Sorts a copy of the figures to give their minimum and median.
 */
#include "bench/support/spread.h"

#include <algorithm>

Spread Spread::of(QList<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // An even count averages the middle two: 1, 2, 4, 9 gives 3.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.first(), median};
}
