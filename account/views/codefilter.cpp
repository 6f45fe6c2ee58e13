#include "account/views/codefilter.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

// Unicode's numeric type, not the general category: CJK numerals such as 五 are letters by
// category but numbers by value, and Qt does not expose the numeric type.
bool isNumeric(char32_t codePoint)
{
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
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
