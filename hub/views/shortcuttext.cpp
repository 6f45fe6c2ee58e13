/*
 * Turns a shortcut value from QML into the platform's own menu text for it.
 */
#include "hub/views/shortcuttext.h"

#include <QKeySequence>

QString ShortcutText::of(const QVariant &shortcut)
{
    QKeySequence sequence;
    // Text and key sequences are taken as they are; any other value convertible to a nonzero int
    // is read as a standard key, and anything else, zero included, gives empty text.
    if (shortcut.typeId() == QMetaType::QString)
        sequence = QKeySequence(shortcut.toString());
    else if (shortcut.typeId() == QMetaType::QKeySequence)
        sequence = shortcut.value<QKeySequence>();
    else if (shortcut.canConvert<int>() && shortcut.toInt() != 0)
        sequence = QKeySequence(static_cast<QKeySequence::StandardKey>(shortcut.toInt()));
    return sequence.toString(QKeySequence::NativeText);
}
