// The transfer library's one export, looked up by TransferLibrary when the first download runs.
#include "hub/install/transferlibrary.h"

extern "C" Q_DECL_EXPORT const TransferLibrary::Entry *corvane_transfer_entry()
{
    // Called once, when the library is loaded; libcurl's set-up is thread-safe in the versions
    // this builds with, so it may run on the download's thread.
    HttpsFileTransfer::initialize();
    static const TransferLibrary::Entry entry{TransferLibrary::version, &HttpsFileTransfer::run};
    return &entry;
}
