#include "securerandom.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace SecureRandom {

QByteArray bytes(int count)
{
    QByteArray result(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(result.data()), count) != 1) {
        // Without randomness no code or session would be secret; stopping is the only safe answer.
        std::fputs("corvane-account-server: the random generator failed\n", stderr);
        std::abort();
    }
    return result;
}

QString digits(int count)
{
    QString result;
    while (result.size() < count) {
        const auto byte = static_cast<unsigned char>(bytes(1).at(0));
        // 250 is the largest multiple of 10 below 256: rejecting the rest keeps every digit equally likely.
        if (byte < 250)
            result.append(QChar(u'0' + byte % 10));
    }
    return result;
}

}
