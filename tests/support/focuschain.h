#pragma once

#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

/// Walking a window's controls with the keyboard, as a user without a mouse does.
namespace FocusChain {

/// Why no focus ring can be seen around `focused`, or an empty string when one is drawn
/// in sight: shown, not clipped away by any scrolling view, and its colour on screen.
[[nodiscard]] QString ringProblem(QQuickWindow *window, QQuickItem *focused);

/// Presses Tab until the focus comes back to the first control it reached (at most `limit`
/// times). Returns each control reached, as "objectName" or "objectName:text", and adds to
/// `problems` every stop whose focus ring cannot be seen.
[[nodiscard]] QStringList tabThrough(QQuickWindow *window, QStringList &problems, int limit = 40);

}
