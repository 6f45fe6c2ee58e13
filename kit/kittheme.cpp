/*
 * Exposes the kit's palette, product look and mark geometry to QML as one singleton that reads the
 * desktop appearance through an Appearance object. The constructor forwards each of that object's
 * change signals to a single appearanceChanged signal, which every appearance-dependent property
 * names as its notifier, so each binding on any of them re-evaluates after any change. Getters
 * compute on demand and keep no state but the appearance pointer. Product invokables map an
 * identifier to a CorvaneProduct, and an identifier naming no product becomes the hub.
 */
#include "kit/kittheme.h"

#include "kit/corvanebrand.h"
#include "kit/corvanemark.h"
#include "kit/corvanepalette.h"
#include "kit/corvaneproduct.h"
#include "kit/glasssurfacelook.h"
#include "kit/symbolglyphs.h"
#include "kit/systemcolors.h"
#include "platform/appearance.h"

#include <QQmlEngine>

namespace {

CorvaneProduct productFor(const QString &identifier)
{
    // An identifier that names no product, such as a misspelt one, gives the hub rather than an
    // error.
    return CorvaneProduct::fromRawValue(identifier).value_or(CorvaneProduct::Hub);
}

QVariantList flatten(const QList<QPointF> &points)
{
    // Points (1, 2) and (3, 4) become [1, 2, 3, 4], a form QML can read without a point type.
    QVariantList list;
    for (const QPointF &p : points)
        list << p.x() << p.y();
    return list;
}

// The platform's glass effect does not exist on this desktop.
constexpr bool glassAvailable = false;

// Opacities of the foreground levels, chosen so that a 10-point text at the tertiary level keeps
// 4.5:1 against every surface of the suite (the sidebar's badge and selection included), with
// more when the desktop asks for increased contrast.
constexpr double secondaryOpacity = 0.68;
constexpr double tertiaryOpacity = 0.6;
constexpr double secondaryOpacityIncreased = 0.8;
constexpr double tertiaryOpacityIncreased = 0.72;

// Takes the colour by value and returns the changed copy, leaving the caller's colour as it was.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

KitTheme::KitTheme(Appearance *appearance, QObject *parent) : QObject(parent), m_appearance(appearance)
{
    // All five signals take no arguments, so one loop connects each of them to the same
    // parameterless signal.
    for (auto signal : {&Appearance::darkChanged, &Appearance::increasedContrastChanged,
                        &Appearance::reduceTransparencyChanged, &Appearance::reduceMotionChanged,
                        &Appearance::fontScaleChanged})
        connect(appearance, signal, this, &KitTheme::appearanceChanged);
}

KitTheme *KitTheme::create(QQmlEngine *, QJSEngine *)
{
    auto *theme = new KitTheme(Appearance::shared());
    // C++ ownership keeps the QML engine from deleting the singleton when it collects objects.
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

// m_appearance is a QPointer, which becomes null when the Appearance is destroyed; each flag then
// reads false, giving the light appearance.
bool KitTheme::dark() const { return m_appearance && m_appearance->dark(); }
bool KitTheme::increasedContrast() const { return m_appearance && m_appearance->increasedContrast(); }
bool KitTheme::reduceTransparency() const { return m_appearance && m_appearance->reduceTransparency(); }
bool KitTheme::reduceMotion() const { return m_appearance && m_appearance->reduceMotion(); }

QColor KitTheme::background() const { return CorvanePalette::background.resolve(dark()); }
QColor KitTheme::surface() const { return CorvanePalette::surface.resolve(dark()); }
QColor KitTheme::brandAccent() const { return CorvanePalette::brandAccent.resolve(dark()); }
QColor KitTheme::primaryForeground() const { return dark() ? QColor(Qt::white) : QColor(Qt::black); }

QColor KitTheme::secondaryForeground() const
{
    // In the dark appearance this is white at alpha 0.68, or 0.8 when increased contrast is on.
    return withOpacity(primaryForeground(), increasedContrast() ? secondaryOpacityIncreased : secondaryOpacity);
}

QColor KitTheme::tertiaryForeground() const
{
    return withOpacity(primaryForeground(), increasedContrast() ? tertiaryOpacityIncreased : tertiaryOpacity);
}

QColor KitTheme::orange() const { return SystemColors::orange.resolve(dark()); }
QColor KitTheme::red() const { return SystemColors::red.resolve(dark()); }

// Without an appearance, text keeps its nominal size.
double KitTheme::fontScale() const { return m_appearance ? m_appearance->fontScale() : 1.0; }

bool KitTheme::glassOpaque() const
{
    // With glass unavailable, reduced transparency or increased contrast gives the opaque surface
    // and anything else gives the material.
    return GlassSurfaceLook::resolve(reduceTransparency(), increasedContrast(), glassAvailable, false, false).fill
        == GlassSurfaceLook::Fill::OpaqueSurface;
}

double KitTheme::glassBorderOpacity() const
{
    // 0.5 with increased contrast, 0.15 with reduced transparency alone, otherwise the material's
    // 0.12.
    return GlassSurfaceLook::resolve(reduceTransparency(), increasedContrast(), glassAvailable, false, false)
        .borderOpacity;
}

QColor KitTheme::accentButtonText() const
{
    // A fixed colour resolves to the same value either way, so passing true only selects its one
    // value.
    return dark() ? DynamicColor::fixed(0x0B0E14).resolve(true) : QColor(Qt::white);
}

QColor KitTheme::fieldBorder() const { return dark() ? QColor(0x3A4152) : QColor(0xC9CDD6); }

QString KitTheme::symbolFontFamily() const { return QString::fromLatin1(SymbolGlyphs::fontFamily); }
QString KitTheme::websiteURL() const { return CorvaneBrand::websiteURL().toString(); }

QColor KitTheme::accent(const QString &product, bool dark) const { return productFor(product).accent().resolve(dark); }
// Resolved with true because a glyph colour is fixed, so the desktop's appearance does not change
// it.
QColor KitTheme::glyphColor(const QString &product) const { return productFor(product).glyphColor().resolve(true); }
QString KitTheme::displayName(const QString &product) const { return productFor(product).displayName(); }
QString KitTheme::summary(const QString &product) const { return productFor(product).summary(); }
QString KitTheme::symbolName(const QString &product) const { return productFor(product).symbolName(); }
bool KitTheme::isHub(const QString &product) const { return productFor(product).isHub(); }
QString KitTheme::symbol(const QString &symbolName) const { return SymbolGlyphs::ligature(symbolName); }

// The mark's coordinates for a w × h frame, flattened for QML drawing code.
QVariantList KitTheme::markLetter(double w, double h) const { return flatten(CorvaneMark::letter(w, h)); }
QVariantList KitTheme::markDot(double w, double h) const { return flatten(CorvaneMark::dot(w, h)); }
