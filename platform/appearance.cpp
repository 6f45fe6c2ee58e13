/*
 * Holds the desktop's appearance and accessibility flags that the views read, with one setter per
 * value that stores it and notifies only on a real change. One process-wide instance is created
 * lazily and handed to the portal source, which writes through these setters. The two font factors
 * share one signal because only their product is exposed.
 */
#include "platform/appearance.h"

#include "platform/linux/portalappearancesource.h"

#include <cmath>

Appearance::Appearance(QObject *parent) : QObject(parent) {}

Appearance *Appearance::shared()
{
    static Appearance *appearance = [] {
        auto *a = new Appearance;
        // The source is attached before the pointer is returned, so no caller gets an instance
        // that is not yet following the desktop.
        PortalAppearanceSource::follow(a);
        return a;
    }();
    return appearance;
}

// Each generated setter compares first, so writing the current value again emits nothing.
#define CORVANE_APPEARANCE_SETTER(setter, member, signal) \
    void Appearance::setter(bool value)                   \
    {                                                     \
        if (member == value)                              \
            return;                                       \
        member = value;                                   \
        Q_EMIT signal();                                  \
    }

CORVANE_APPEARANCE_SETTER(setDark, m_dark, darkChanged)
CORVANE_APPEARANCE_SETTER(setIncreasedContrast, m_increasedContrast, increasedContrastChanged)
CORVANE_APPEARANCE_SETTER(setReduceTransparency, m_reduceTransparency, reduceTransparencyChanged)
CORVANE_APPEARANCE_SETTER(setReduceMotion, m_reduceMotion, reduceMotionChanged)

namespace {

// A size the desktop could not mean (zero, negative, not a number) leaves the text as it is.
bool usable(double factor)
{
    // NaN fails isfinite; without this check a NaN would also never compare equal to the stored
    // value, so it would be stored and notify on every write.
    return std::isfinite(factor) && factor > 0;
}

} // namespace

void Appearance::setSystemFontScale(double value)
{
    if (!usable(value) || value == m_systemFontScale)
        return;
    m_systemFontScale = value;
    // Both factors emit the same signal because listeners read their product, e.g. 1.25 × 1.5
    // gives a fontScale of 1.875.
    Q_EMIT fontScaleChanged();
}

void Appearance::setTextScalingFactor(double value)
{
    if (!usable(value) || value == m_textScalingFactor)
        return;
    m_textScalingFactor = value;
    Q_EMIT fontScaleChanged();
}
