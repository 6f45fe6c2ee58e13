#pragma once

// Extensions that mark what a maker's leaf certificate may sign. The requirement names the
// application marker by its object identifier; the tools accept a kind of code only from a
// certificate that carries that kind's marker.
namespace CodeSigningMarkers {
/// Applications and the disk images that carry them.
inline constexpr const char *application = "1.2.840.113635.100.6.1.13";
/// Installer packages.
inline constexpr const char *installer = "1.2.840.113635.100.6.1.14";
}
