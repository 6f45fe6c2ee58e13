#pragma once

#include <QUrl>

/// The brand's fixed web addresses.
namespace CorvaneBrand {
/// The maker's web site; the account views link to its "privacy" and "terms" pages.
[[nodiscard]] inline const QUrl &websiteURL()
{
    static const QUrl url(QStringLiteral("https://corvane.com"));
    return url;
}
}
