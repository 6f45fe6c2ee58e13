#include "account/views/codefilter.h"

#include <QTextBoundaryFinder>

namespace {

bool isNumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

}

namespace CodeFilter {

QString apply(const QString &text)
{
    QString kept;
    int count = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (count < codeLength) {
        const qsizetype end = clusters.toNextBoundary();
        if (end < 0)
            break;
        const QStringView cluster = QStringView(text).mid(start, end - start);
        start = end;
        if (cluster.isEmpty())
            continue;
        const char32_t first = cluster.size() > 1 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate()
            ? QChar::surrogateToUcs4(cluster[0], cluster[1])
            : char32_t(cluster[0].unicode());
        if (isNumeric(first)) {
            kept += cluster;
            ++count;
        }
    }
    return kept;
}

int characterCount(const QString &text)
{
    int count = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    while (clusters.toNextBoundary() > 0)
        ++count;
    return count;
}

}
