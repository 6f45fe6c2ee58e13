#pragma once

#include <QLatin1StringView>

// Every key the hub reads from its bundle settings (Info.plist).
namespace BundleKeys {
// Keys shared with the suite's other platforms.
inline constexpr QLatin1StringView apiURL{"CorvaneAPIURL"};
inline constexpr QLatin1StringView keychainAccessGroup{"CorvaneKeychainAccessGroup"};
inline constexpr QLatin1StringView bundleVersion{"CFBundleVersion"};
inline constexpr QLatin1StringView shortVersion{"CFBundleShortVersionString"};
inline constexpr QLatin1StringView bundleIdentifier{"CFBundleIdentifier"};
inline constexpr QLatin1StringView bundleExecutable{"CFBundleExecutable"};
inline constexpr QLatin1StringView crashReportDSN{"CorvaneCrashReportDSN"};

// Keys of the Linux port, all optional.
/// Absolute folder standing in for "/" (Applications, Library/…); a relative path is refused.
inline constexpr QLatin1StringView systemRoot{"CorvaneSystemRoot"};
/// PEM file of one more TLS anchor, added to the system's (the local account server's CA).
inline constexpr QLatin1StringView trustedCAFile{"CorvaneTrustedCAFile"};
/// Root-owned trust file of the code-signing tools and of in-process signature checks.
inline constexpr QLatin1StringView codeSigningTrustFile{"CorvaneCodeSigningTrustFile"};
/// Replaces pkexec for tests and the demo.
inline constexpr QLatin1StringView elevationCommand{"CorvaneElevationCommand"};
}
