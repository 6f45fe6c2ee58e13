#pragma once

#include <QString>

class QQuickWindow;

/**
 * @brief Whether a window's scene is fully drawn, for tests that read its pixels.
 *
 * A grab draws the items as they are at that moment; what is still on its way is missing from it:
 * a loader building its component in slices, an image being read, a canvas that has not painted
 * yet (it paints in a later frame than the one that shows it), an item not yet laid out.
 */
namespace DrawnScene {
/// What in the scene is not drawn yet, one item a line; empty once everything is.
[[nodiscard]] QString pending(QQuickWindow *window);

/// Waits until nothing is pending; false, with what still was in `stillPending`, if that never came.
[[nodiscard]] bool waitForComplete(QQuickWindow *window, QString *stillPending = nullptr);
}
