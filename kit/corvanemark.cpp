#include "kit/corvanemark.h"

namespace CorvaneMark {

QList<QPointF> letter(double w, double h)
{
    // An angular C traced from its lower-left foot: up the spine, over the top and down
    // into the upper arm; the dot closes the open side.
    return {{0, h}, {0, 0.22 * h}, {0.22 * w, 0}, {0.56 * w, 0}, {0.56 * w, 0.2 * h}};
}

QList<QPointF> dot(double w, double h)
{
    return {{0.92 * w, 0.86 * h}, {0.92 * w + 0.1, 0.86 * h}};
}

}
