#include "platform/appearance.h"

#include "platform/linux/portalappearancesource.h"

Appearance::Appearance(QObject *parent) : QObject(parent) {}

Appearance *Appearance::shared()
{
    static Appearance *appearance = [] {
        auto *a = new Appearance;
        PortalAppearanceSource::follow(a);
        return a;
    }();
    return appearance;
}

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
