/*
 * Reads a menu title's "&" markup to produce its plain text, an HTML form with the mnemonic
 * underlined, and the mnemonic letter. It also steps through the menu's entries, skipping any that
 * cannot be chosen.
 */
#include "hub/views/hubmenu.h"

namespace {

struct Title {
    QString text;
    qsizetype mnemonicAt = -1;
};

Title parse(const QString &title)
{
    Title parsed;
    for (qsizetype i = 0; i < title.size(); ++i) {
        // "&&" keeps one "&" and a trailing "&" stays as text. Only the first marked letter
        // counts: "&A&B" gives "AB" with the mnemonic at 0.
        if (title[i] == QLatin1Char('&') && i + 1 < title.size()) {
            ++i;
            if (title[i] != QLatin1Char('&') && parsed.mnemonicAt < 0)
                parsed.mnemonicAt = parsed.text.size();
        }
        parsed.text += title[i];
    }
    return parsed;
}

} // namespace

void HubMenu::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

QString HubMenu::text() const
{
    return parse(m_title).text;
}

QString HubMenu::styledText() const
{
    const Title parsed = parse(m_title);
    if (parsed.mnemonicAt < 0)
        return parsed.text.toHtmlEscaped();
    // Each piece is escaped separately so that the inserted u tags stay markup while any "<" in
    // the title does not.
    return parsed.text.left(parsed.mnemonicAt).toHtmlEscaped() + QStringLiteral("<u>") +
           parsed.text.mid(parsed.mnemonicAt, 1).toHtmlEscaped() + QStringLiteral("</u>") +
           parsed.text.mid(parsed.mnemonicAt + 1).toHtmlEscaped();
}

QChar HubMenu::mnemonic() const
{
    const Title parsed = parse(m_title);
    return parsed.mnemonicAt < 0 ? QChar() : parsed.text[parsed.mnemonicAt].toUpper();
}

int HubMenu::nextSelectable(int from, int step) const
{
    const auto count = int(m_actions.size());
    if (count == 0 || step == 0)
        return -1;
    // With from below 0, the start sits just outside the list, so the first try is entry 0 going
    // forward or the last entry going back.
    int index = from < 0 ? (step > 0 ? -1 : count) : from;
    for (int tried = 0; tried < count; ++tried) {
        // Wraps both ways: with 3 entries, index 0 and step -1 give ((-1 % 3) + 3) % 3 = 2. count
        // tries bound the loop when no entry can be chosen.
        index = ((index + step) % count + count) % count;
        if (isSelectable(index))
            return index;
    }
    return -1;
}
