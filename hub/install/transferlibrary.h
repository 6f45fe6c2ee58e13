#pragma once

#include "hub/install/httpsfiletransfer.h"

#include <QString>

/**
 * @brief The HTTPS file transfer, kept in a library of its own that the first download loads.
 *
 * The transfer is libcurl's, and libcurl brings a dozen libraries (GnuTLS, LDAP, SASL, SSH, …)
 * that only downloads use: linked into the hub they would load, and cost start-up time and
 * memory, at every start. The library is `lib/corvane-hub/libcorvane-transfer.so` beside the
 * executable's folder (`bin/`), in the build tree as installed.
 */
class TransferLibrary
{
public:
    /// What the library exports, by the name `corvane_transfer_entry`.
    struct Entry {
        /// Changes whenever this structure or HttpsFileTransfer's types change.
        int version;
        decltype(&HttpsFileTransfer::run) run;
    };
    static constexpr int version = 2;

    /// HttpsFileTransfer::run through the library, loading it first when no transfer has run
    /// yet; if it cannot be loaded the transfer fails, saying why. Blocking, on any thread.
    [[nodiscard]] static HttpsFileTransfer::Outcome run(const QUrl &url, int fd, const QByteArray &anchorsPem,
                                                       const HttpsFileTransfer::Limits &limits,
                                                       const std::atomic<bool> &stop,
                                                       const HttpsFileTransfer::Progress &progress);

    /// Where the library is loaded from.
    [[nodiscard]] static QString path();
};
