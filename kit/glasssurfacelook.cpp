/*
 * Picks a surface fill and border from accessibility flags in priority order: an opaque surface
 * first, then glass, then material; only glass passes on the tint and interactive flags.
 */
#include "kit/glasssurfacelook.h"

GlassSurfaceLook GlassSurfaceLook::resolve(bool reduceTransparency, bool increasedContrast, bool glassAvailable,
                                           bool hasTint, bool interactive)
{
    if (reduceTransparency || increasedContrast)
        return {Fill::OpaqueSurface, increasedContrast ? 0.5 : 0.15, false, false};
    if (glassAvailable)
        return {Fill::Glass, 0, hasTint, interactive};
    return {Fill::Material, 0.12, false, false};
}
