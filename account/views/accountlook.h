#pragma once

#include "account/views/noticetone.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

/**
 * @brief The account views' look for QML (`AccountLook`): notice and error colours, the
 * card's tinted background, and the brand's privacy and terms pages.
 */
class AccountLook : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountLook)
    QML_SINGLETON
    Q_PROPERTY(QUrl privacyURL READ privacyURL CONSTANT)
    Q_PROPERTY(QUrl termsURL READ termsURL CONSTANT)
public:
    using QObject::QObject;
    static AccountLook *create(QQmlEngine *, QJSEngine *);

    /// The brand's web site with the path component `page` appended.
    [[nodiscard]] static QUrl websitePage(const QString &page);
    [[nodiscard]] QUrl privacyURL() const { return websitePage(QStringLiteral("privacy")); }
    [[nodiscard]] QUrl termsURL() const { return websitePage(QStringLiteral("terms")); }

    Q_INVOKABLE [[nodiscard]] QString noticeSymbol(int tone) const;
    Q_INVOKABLE [[nodiscard]] QColor noticeColor(int tone, bool dark) const;
    Q_INVOKABLE [[nodiscard]] QColor errorColor(bool dark) const;
    /// The two stops (top, bottom) of the window tint behind an account card: the product's
    /// accent at 8 % opacity, slightly lighter at the top.
    Q_INVOKABLE [[nodiscard]] QVariantList backgroundStops(const QString &product, bool dark) const;
};
