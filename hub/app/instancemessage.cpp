/*
 * Turns a launch's request into one newline-ended line and back, accepting only "show" or "open "
 * followed by a URL. Both directions refuse empty URLs and URLs with control or line-separator
 * characters, since a newline inside a URL would split the line.
 */
#include "hub/app/instancemessage.h"

#include <QStringDecoder>

namespace {

const QByteArray showLine = "show";
const QByteArray openPrefix = "open ";

bool hasControlCharacters(QStringView text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

}

std::optional<QByteArray> InstanceMessage::encode() const
{
    if (kind == Kind::ShowWindow)
        return showLine + '\n';
    if (url.isEmpty() || hasControlCharacters(url))
        return std::nullopt;
    QByteArray line = openPrefix + url.toUtf8() + '\n';
    if (line.size() > maximumSize)
        return std::nullopt;
    return line;
}

std::optional<InstanceMessage> InstanceMessage::decode(const QByteArray &line)
{
    // Without its newline a line must be shorter than maximumSize, the same limit encode applies
    // with the newline counted.
    if (line.size() >= maximumSize)
        return std::nullopt;
    if (line == showLine)
        return showWindow();
    if (!line.startsWith(openPrefix))
        return std::nullopt;
    // Stateless decoding with hasError rejects invalid UTF-8 instead of accepting replacement
    // characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString url = utf8.decode(line.mid(openPrefix.size()));
    if (utf8.hasError() || url.isEmpty() || hasControlCharacters(url))
        return std::nullopt;
    return openURL(url);
}

QList<InstanceMessage> InstanceMessage::fromArguments(const QStringList &arguments)
{
    QList<InstanceMessage> messages;
    for (const QString &argument : arguments) {
        // Options are Qt's or unknown; a desktop entry passes the URL alone.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        messages.append(openURL(argument));
    }
    // Arguments with no URL, or no arguments at all, give a single show message.
    if (messages.isEmpty())
        messages.append(showWindow());
    return messages;
}
