#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

/**
 * @brief The hub's application icon: its product tile (the brand mark on the dark rounded
 * gradient, as the hub's monogram tile draws it), for the desktop's icon theme and the window.
 *
 * The build writes it into the hicolor theme (`share/icons/hicolor/`) as a scalable SVG and
 * as PNGs of the usual sizes, all from the one description here.
 */
namespace HubIcon {
/// The icon's name in the theme, the desktop entry's name.
inline constexpr const char *name = "com.corvane.hub";
/// The PNG sizes the theme gets beside the scalable SVG.
[[nodiscard]] QList<int> pngSizes();

/// The tile drawn at `size` × `size` pixels, transparent outside its rounded corners.
[[nodiscard]] QImage image(int size);
/// The tile as an SVG document of 256 × 256 units.
[[nodiscard]] QByteArray svg();

/// Writes the SVG and the PNGs into the hicolor theme folder `hicolor`; the reason when it
/// could not, or an empty string.
[[nodiscard]] QString writeTheme(const QString &hicolor);
/// The sizes a window's own icon is drawn at (title bars, window lists, the task switcher on
/// a display of twice the density); larger views of the hub take the desktop entry's icon.
[[nodiscard]] QList<int> windowSizes();
/// The window's icon: the `windowSizes()` PNGs of the theme folder `hicolor` (which holds what
/// `writeTheme` wrote), or the desktop's theme icon when that folder has none of them.
[[nodiscard]] QIcon loadWindowIcon(const QString &hicolor);
}
