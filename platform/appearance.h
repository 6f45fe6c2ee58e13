#pragma once

#include <QObject>

/**
 * @brief The desktop's appearance and accessibility settings that the views follow.
 *
 * Values change live; every change notifies. Without a settings service everything stays at
 * its default (light, standard contrast, transparency and motion allowed, text at the default size).
 */
class Appearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY increasedContrastChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY reduceTransparencyChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY fontScaleChanged)
public:
    explicit Appearance(QObject *parent = nullptr);

    /// The process's appearance, following the desktop's settings service.
    [[nodiscard]] static Appearance *shared();

    [[nodiscard]] bool dark() const { return m_dark; }
    [[nodiscard]] bool increasedContrast() const { return m_increasedContrast; }
    [[nodiscard]] bool reduceTransparency() const { return m_reduceTransparency; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    /// How much larger than at the desktop's default text is drawn: the system font's size
    /// against the desktop's default size, times its text scaling factor; 1 by default.
    [[nodiscard]] double fontScale() const { return m_systemFontScale * m_textScalingFactor; }

    // Written by the settings source (and by tests).
    void setDark(bool value);
    void setIncreasedContrast(bool value);
    void setReduceTransparency(bool value);
    void setReduceMotion(bool value);
    /// The system font's point size over the desktop's default; ignored unless positive and finite.
    void setSystemFontScale(double value);
    /// The desktop's text scaling factor (large text); ignored unless positive and finite.
    void setTextScalingFactor(double value);

Q_SIGNALS:
    void darkChanged();
    void increasedContrastChanged();
    void reduceTransparencyChanged();
    void reduceMotionChanged();
    void fontScaleChanged();

private:
    bool m_dark = false;
    bool m_increasedContrast = false;
    bool m_reduceTransparency = false;
    bool m_reduceMotion = false;
    double m_systemFontScale = 1;
    double m_textScalingFactor = 1;
};
