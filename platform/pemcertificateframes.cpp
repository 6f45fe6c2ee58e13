#include "platform/pemcertificateframes.h"

#include <QByteArrayView>

namespace {

constexpr QByteArrayView beginMarker("-----BEGIN CERTIFICATE-----");
constexpr QByteArrayView endMarker("-----END CERTIFICATE-----");
constexpr char derSequence = 0x30;

struct Element {
    qsizetype header = 0; ///< 0 when there is no whole element
    qsizetype size = 0;   ///< header included
};

// The DER element at `at`, when the whole of it lies within `der`.
Element elementAt(const QByteArray &der, qsizetype at)
{
    if (der.size() - at < 2)
        return {};
    const auto first = quint8(der[at + 1]);
    qsizetype header = 2;
    qsizetype length = first;
    if (first & 0x80) {
        const int octets = first & 0x7f;
        // Indefinite lengths are not DER; more than four octets is no certificate's.
        if (octets == 0 || octets > 4 || der.size() - at < 2 + octets)
            return {};
        length = 0;
        for (int i = 0; i < octets; ++i)
            length = length << 8 | quint8(der[at + 2 + i]);
        header += octets;
    }
    if (length > der.size() - at - header)
        return {};
    return {header, header + length};
}

// A SEQUENCE whose content begins with a whole SEQUENCE (the to-be-signed part).
bool shapedLikeCertificate(const QByteArray &der)
{
    const Element outer = elementAt(der, 0);
    if (outer.header == 0 || der[0] != derSequence || outer.size == outer.header)
        return false;
    const Element inner = elementAt(der, outer.header);
    return inner.header != 0 && der[outer.header] == derSequence && outer.header + inner.size <= outer.size;
}

// Past the line feed ("\n" or "\r\n") at `at`, or -1.
qsizetype pastLineFeed(const QByteArray &text, qsizetype at)
{
    if (at < text.size() && text[at] == '\r')
        ++at;
    return at < text.size() && text[at] == '\n' ? at + 1 : -1;
}

}

bool PemCertificateFrames::holdsOne(const QByteArray &pem)
{
    qsizetype offset = 0;
    while (true) {
        const qsizetype begin = pem.indexOf(beginMarker, offset);
        if (begin < 0)
            return false;
        const qsizetype body = pastLineFeed(pem, begin + beginMarker.size());
        if (body < 0)
            return false;
        const qsizetype end = pem.indexOf(endMarker, body);
        if (end < 0)
            return false;
        if (shapedLikeCertificate(QByteArray::fromBase64(pem.mid(body, end - body))))
            return true;
        offset = end + endMarker.size();
    }
}
