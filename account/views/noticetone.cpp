#include "account/views/noticetone.h"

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
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    }
    return {};
}

QColor errorColor(bool dark)
{
    return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

}
