#pragma once

#include <QtGlobal>

// Status codes of keychain item calls. The account code acts on these values, and the
// numbers are the ones users and support already know from the suite's other platforms.
namespace KeychainStatus {
inline constexpr qint32 success = 0;
/// The store failed to read or write its own data.
inline constexpr qint32 ioError = -36;
/// An item name the store cannot hold.
inline constexpr qint32 invalidParameter = -50;
/// The store refuses to use a folder or file that others own or can open.
inline constexpr qint32 unsafeStorage = -61;
/// The store is present but failed in a way no other status describes.
inline constexpr qint32 notAvailable = -25291;
inline constexpr qint32 duplicateItem = -25299;
inline constexpr qint32 itemNotFound = -25300;
/// The call would have to ask the user (unlock, or create a keyring) while that is not allowed,
/// or the user dismissed the request.
inline constexpr qint32 interactionNotAllowed = -25308;
/// The bytes are not what the item must hold.
inline constexpr qint32 unableToDecode = -26275;
/// This store cannot be used by this process at all (a lasting condition).
inline constexpr qint32 missingEntitlement = -34018;
}
