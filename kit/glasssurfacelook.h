#pragma once

/**
 * @brief How a glass surface is drawn for the current accessibility settings.
 *
 * Reduced transparency or increased contrast always give the opaque surface with a border
 * (stronger with increased contrast). Otherwise the platform's glass where it exists, else the
 * translucent material with a faint border. Only glass uses the tint and the interactive flag.
 */
struct GlassSurfaceLook {
    enum class Fill { OpaqueSurface, Glass, Material };
    Fill fill = Fill::Material;
    double borderOpacity = 0;   ///< 0: no border; the line is 1 point in the primary foreground
    bool tinted = false;
    bool interactive = false;

    [[nodiscard]] static GlassSurfaceLook resolve(bool reduceTransparency, bool increasedContrast,
                                                  bool glassAvailable, bool hasTint, bool interactive);
};
