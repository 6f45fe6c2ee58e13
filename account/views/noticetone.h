#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// The tones of a notice on an account card, with their symbol and colour.
namespace NoticeTone {
Q_NAMESPACE
QML_ELEMENT

enum Tone { Warning };
Q_ENUM_NS(Tone)

/// The suite symbol drawn before the notice's text.
[[nodiscard]] QString symbolName(Tone tone);
/// The desktop's standard colour for the tone.
[[nodiscard]] QColor color(Tone tone, bool dark);
/// The standard red of error lines.
[[nodiscard]] QColor errorColor(bool dark);

}
