/*
 * Serves as the QML singleton behind the account views. It builds the brand's page URLs by adding
 * a path segment to the website URL, turns tone integers from QML into NoticeTone values, and
 * makes the card's background stops from the product's accent colour.
 */
#include "account/views/accountlook.h"

#include "kit/corvanebrand.h"
#include "kit/corvaneproduct.h"

#include <QQmlEngine>

AccountLook *AccountLook::create(QQmlEngine *, QJSEngine *)
{
    auto *look = new AccountLook;
    // JavaScript ownership hands the singleton's lifetime to the QML engine.
    QQmlEngine::setObjectOwnership(look, QQmlEngine::JavaScriptOwnership);
    return look;
}

QUrl AccountLook::websitePage(const QString &page)
{
    QUrl url = CorvaneBrand::websiteURL();
    QString path = url.path();
    // A site path "/a" becomes "/a/privacy", and a path already ending in a slash gets no second
    // one.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + page);
    return url;
}

QString AccountLook::noticeSymbol(int tone) const
{
    return NoticeTone::symbolName(NoticeTone::Tone(tone));
}

QColor AccountLook::noticeColor(int tone, bool dark) const
{
    return NoticeTone::color(NoticeTone::Tone(tone), dark);
}

QColor AccountLook::errorColor(bool dark) const
{
    return NoticeTone::errorColor(dark);
}

QVariantList AccountLook::backgroundStops(const QString &product, bool dark) const
{
    const QColor accent = CorvaneProduct::fromRawValue(product).value_or(CorvaneProduct::Hub).accent().resolve(dark);
    QColor top = accent.lighter(125);
    top.setAlphaF(0.08f);
    QColor bottom = accent;
    bottom.setAlphaF(0.08f);
    return {top, bottom};
}
