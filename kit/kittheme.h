#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Appearance;
class QQmlEngine;
class QJSEngine;

/**
 * @brief The kit's look for QML (`Kit`): palette, product colours and texts, symbols and the
 * glass surface rule, all following the desktop's appearance.
 *
 * Invokables that depend on the appearance take `dark` as an argument so that bindings
 * re-evaluate when it changes (`Kit.accent(product, Kit.dark)`).
 */
class KitTheme : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kit)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY appearanceChanged)
    Q_PROPERTY(QColor background READ background NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor brandAccent READ brandAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryForeground READ primaryForeground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryForeground READ secondaryForeground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiaryForeground READ tertiaryForeground NOTIFY appearanceChanged)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY appearanceChanged)
    Q_PROPERTY(QColor orange READ orange NOTIFY appearanceChanged)
    Q_PROPERTY(QColor red READ red NOTIFY appearanceChanged)
    Q_PROPERTY(bool glassOpaque READ glassOpaque NOTIFY appearanceChanged)
    Q_PROPERTY(double glassBorderOpacity READ glassBorderOpacity NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accentButtonText READ accentButtonText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
    Q_PROPERTY(QString websiteURL READ websiteURL CONSTANT)
public:
    explicit KitTheme(Appearance *appearance, QObject *parent = nullptr);
    static KitTheme *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool dark() const;
    [[nodiscard]] bool increasedContrast() const;
    [[nodiscard]] bool reduceTransparency() const;
    [[nodiscard]] bool reduceMotion() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] QColor surface() const;
    [[nodiscard]] QColor brandAccent() const;
    [[nodiscard]] QColor primaryForeground() const;
    /// The primary foreground at the opacity of a secondary (summaries, values) or tertiary
    /// (status lines, footnotes, placeholders) text: legible on every surface of the suite.
    [[nodiscard]] QColor secondaryForeground() const;
    [[nodiscard]] QColor tertiaryForeground() const;
    /// Text sizes in the views are multiplied by this (the desktop's font size setting).
    [[nodiscard]] double fontScale() const;
    [[nodiscard]] QColor orange() const;
    [[nodiscard]] QColor red() const;
    [[nodiscard]] bool glassOpaque() const;
    [[nodiscard]] double glassBorderOpacity() const;
    [[nodiscard]] QColor accentButtonText() const;
    /// The border of a text field without the focus.
    [[nodiscard]] QColor fieldBorder() const;
    [[nodiscard]] QString symbolFontFamily() const;
    [[nodiscard]] QString websiteURL() const;

    /// Product look and texts by identifier; an unknown identifier gives the hub's values.
    Q_INVOKABLE [[nodiscard]] QColor accent(const QString &product, bool dark) const;
    Q_INVOKABLE [[nodiscard]] QColor glyphColor(const QString &product) const;
    Q_INVOKABLE [[nodiscard]] QString displayName(const QString &product) const;
    Q_INVOKABLE [[nodiscard]] QString summary(const QString &product) const;
    Q_INVOKABLE [[nodiscard]] QString symbolName(const QString &product) const;
    Q_INVOKABLE [[nodiscard]] bool isHub(const QString &product) const;
    /// The font ligature drawing a symbol name.
    Q_INVOKABLE [[nodiscard]] QString symbol(const QString &symbolName) const;
    /// The mark's letter and dot as flat [x0, y0, x1, y1, …] lists for a w × h frame.
    Q_INVOKABLE [[nodiscard]] QVariantList markLetter(double w, double h) const;
    Q_INVOKABLE [[nodiscard]] QVariantList markDot(double w, double h) const;

Q_SIGNALS:
    void appearanceChanged();

private:
    QPointer<Appearance> m_appearance;
};
