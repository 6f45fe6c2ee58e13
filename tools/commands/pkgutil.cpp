// Stands in for /usr/sbin/pkgutil: `--trust FILE --check-signature PACKAGE`.
// When the package is validly signed by a certificate that chains to the anchor, prints the
// signature's status and its certificate chain by common name, leaf first, with status 0. The
// package's own name is not printed then, so that the output names only verified
// certificates. Otherwise one line "PACKAGE: no valid signature: reason" on standard error,
// status 1.
#include "toolmain.h"

#include "tools/signing/signedcontainer.h"

#include <cstdio>

namespace {
constexpr const char *tool = "pkgutil";

void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}
}

int main(int argc, char **argv)
{
    const ToolMain::Start start = ToolMain::startWithTrust(tool, argc, argv);
    if (!start.trust)
        return start.status;
    const QStringList &arguments = start.arguments;
    const TrustSettings &trust = *start.trust;
    if (arguments.size() != 2 || arguments[0] != QLatin1String("--check-signature") || arguments[1].startsWith(QLatin1Char('-')))
        return ToolMain::fail(tool, QStringLiteral("usage: pkgutil --check-signature PACKAGE"), ToolMain::usageStatus);

    const Checked<SignedContainer::Verified> verified = SignedContainer::verify(arguments[1], trust);
    if (!verified)
        return ToolMain::refuse(QStringLiteral("%1: no valid signature: %2").arg(arguments[1], verified.error()));
    print(QStringLiteral("Package signature:\n   Status: signed by a certificate that chains to the trusted anchor\n   Certificate Chain:\n"));
    const QList<Certificate> &chain = verified->signature.chain.certificates;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const Certificate &certificate = chain[i];
        print(QStringLiteral("    %1. %2\n       Expires: %3\n       SHA256 Fingerprint:\n           %4\n")
                  .arg(i + 1)
                  .arg(certificate.commonName(), certificate.notAfter().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")),
                       certificate.sha256Fingerprint()));
        if (i + 1 < chain.size())
            print(QStringLiteral("       %1\n").arg(QString(72, QLatin1Char('-'))));
    }
    return 0;
}
