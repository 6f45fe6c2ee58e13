/*
 * Maps each notice tone to its symbol name and to a colour resolved for light or dark; a tone no
 * case matches gets an empty string or an invalid QColor.
 */
#include "account/views/noticetone.h"

#include "kit/systemcolors.h"

namespace NoticeTone {

QString symbolName(Tone tone)
{
    switch (tone) {
    case Warning:
        return QStringLiteral("exclamationmark.triangle");
    }
    return {};
}

QColor color(Tone tone, bool dark)
{
    switch (tone) {
    case Warning:
        return SystemColors::orange.resolve(dark);
    }
    return {};
}

QColor errorColor(bool dark)
{
    return SystemColors::red.resolve(dark);
}

}
