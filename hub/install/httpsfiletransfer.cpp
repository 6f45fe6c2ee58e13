/*
 * Downloads one HTTPS address straight into a file descriptor with libcurl. A multi handle is
 * driven in a loop so that, between short waits, a stop flag, an inactivity timeout or an overall
 * deadline can end the transfer. The header and body callbacks share a Transfer record. The first
 * body chunk decides whether the answer is wanted, and each chunk is checked against the size
 * limit, written and reported as progress. run then reads the record to choose the outcome.
 * initialize belongs before the first run.
 */
#include "hub/install/httpsfiletransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Larger reads mean fewer passes through the transfer loop per GiB.
constexpr long receiveBufferSize = 512 * 1024;
// How long a wait for the network may last before `stop` and the timeout are looked at again.
constexpr std::chrono::milliseconds pollInterval(100);
// As many as Qt's network manager follows.
constexpr long redirectLimit = 50;

// Shared by the callbacks and run for one transfer. A value of -1 in total or maxBytes means
// unknown or unlimited.
struct Transfer {
    CURL *easy = nullptr;
    int fd = -1;
    const HttpsFileTransfer::Progress *progress = nullptr;
    Clock::time_point lastActivity = Clock::now();
    qint64 written = 0;
    qint64 total = -1;
    qint64 maxBytes = -1;
    bool bodyChecked = false;
    bool refused = false; // an answer other than 200: its body is not wanted
    bool tooLarge = false;
    int writeErrno = 0;
};

// Returning the full length keeps libcurl going; header lines only count as activity.
size_t onHeader(char *, size_t size, size_t count, void *context)
{
    static_cast<Transfer *>(context)->lastActivity = Clock::now();
    return size * count;
}

size_t onBody(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const size_t length = size * count;
    transfer->lastActivity = Clock::now();
    // The response code and announced length are known by the first body chunk, so they are read
    // once here.
    if (!transfer->bodyChecked) {
        transfer->bodyChecked = true;
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t total = -1;
        curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        // Returning 0 for an unwanted body makes libcurl stop with a write error, which run
        // reports as completed so the caller can read the status.
        transfer->refused = status != 200;
        transfer->total = total;
        // An unknown length is -1 and never exceeds the limit; the running check below still
        // catches such a body.
        if (!transfer->refused && transfer->maxBytes >= 0 && total > transfer->maxBytes)
            transfer->tooLarge = true;
    }
    if (transfer->refused || transfer->tooLarge)
        return 0;
    // With a limit of 100 and 90 bytes written, a 20-byte chunk exceeds the 10 bytes left and
    // stops the transfer before any of it is written.
    if (transfer->maxBytes >= 0 && qint64(length) > transfer->maxBytes - transfer->written) {
        transfer->tooLarge = true;
        return 0;
    }
    // Short writes continue from where they stopped, and interrupted writes are retried. A write
    // of zero bytes is recorded as EIO.
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::write(transfer->fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            transfer->writeErrno = n < 0 ? errno : EIO;
            return 0;
        }
        done += size_t(n);
    }
    transfer->written += qint64(length);
    if (*transfer->progress)
        (*transfer->progress)(transfer->written, transfer->total);
    return length;
}

HttpsFileTransfer::Failure failureOf(CURLcode result)
{
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        return HttpsFileTransfer::Failure::CannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpsFileTransfer::Failure::UnknownHost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpsFileTransfer::Failure::UntrustedCertificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_USE_SSL_FAILED:
        return HttpsFileTransfer::Failure::SecureConnectionFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpsFileTransfer::Failure::ConnectionLost;
    default:
        return HttpsFileTransfer::Failure::Other;
    }
}

}

void HttpsFileTransfer::initialize()
{
    // A function-local static runs the global set-up once, even when several threads call this.
    static const bool initialized [[maybe_unused]] = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

HttpsFileTransfer::Outcome HttpsFileTransfer::run(const QUrl &url, int fd, const QByteArray &anchorsPem, const Limits &limits,
                                                  const std::atomic<bool> &stop, const Progress &progress)
{
    Outcome outcome;
    // Declared before the multi handle, so it is cleaned up after it. The handle is removed from
    // the multi handle at the end, before either cleanup runs.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!easy || !multi) {
        outcome.error = QStringLiteral("The network library could not be started.");
        return outcome;
    }

    Transfer transfer;
    transfer.easy = easy.get();
    transfer.fd = fd;
    transfer.progress = &progress;
    transfer.maxBytes = limits.maxBytes;
    const Clock::time_point deadline = Clock::now() + limits.deadline;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toEncoded();
    // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM.
    curl_blob anchors{const_cast<char *>(anchorsPem.constData()), size_t(anchorsPem.size()), CURL_BLOB_COPY};

    CURL *e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    // Plain HTTP is refused for the first request and for every redirect.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, redirectLimit);
    // An empty proxy turns proxies off, including any named by environment variables.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Only the given anchors: the library's own default store is switched off.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &anchors);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_multi_add_handle(multi.get(), e);

    const auto statusNow = [&] {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        return int(status);
    };

    int running = 1;
    for (;;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            outcome.error = QStringLiteral("The network library failed.");
            break;
        }
        if (!running)
            break;
        if (stop.load()) {
            outcome.ending = Ending::Stopped;
            break;
        }
        const Clock::time_point now = Clock::now();
        const auto idle = now - transfer.lastActivity;
        // Idle time restarts at each header line or body chunk; the deadline counts from the start
        // of run.
        if (idle >= limits.inactivityTimeout || now >= deadline) {
            outcome.ending = Ending::TimedOut;
            break;
        }
        // Sleeps no longer than the poll interval or what is left of either limit. At 29.95 s idle
        // with a 30 s timeout, the wait is 50 ms.
        const auto wait = std::min<Clock::duration>({pollInterval, limits.inactivityTimeout - idle, deadline - now});
        // Rounded up to at least 1 ms, so a sub-millisecond remainder does not become a zero wait
        // that spins.
        const int waitMs = int(std::max<qint64>(1, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }
    outcome.status = statusNow();

    if (!running) {
        int queued = 0;
        CURLcode result = CURLE_OK;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        // A failed write and the size limit are checked first, because both make libcurl end with
        // a write error that would otherwise read as a transport failure.
        if (transfer.writeErrno) {
            outcome.ending = Ending::WriteFailed;
            outcome.error = QString::fromLocal8Bit(std::strerror(transfer.writeErrno));
        } else if (transfer.tooLarge) {
            outcome.ending = Ending::TooLarge;
        } else if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.refused)) {
            outcome.ending = Ending::Completed;
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            outcome.ending = Ending::TimedOut;
        } else {
            outcome.ending = Ending::TransportFailed;
            outcome.failure = failureOf(result);
            // Uses libcurl's detailed error text when it wrote one, and otherwise the generic text
            // for the code.
            outcome.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
        }
    }
    curl_multi_remove_handle(multi.get(), e);
    return outcome;
}
