/*
 * Turns a product's install state into its card's status line, progress, spinner and buttons,
 * treating a missing state as unknown. make builds the status line through statusText, which uses
 * percent for downloads, then picks the action area by the state's kind. The value equality of the
 * result lets a caller tell which part changed.
 */
#include "hub/views/productcardcontent.h"

#include <cmath>
#include <limits>

using Kind = InstallState::Kind;

qint64 ProductCardContent::percent(double fraction)
{
    // The pipeline gives bytes written over bytes expected; anything else must not reach an
    // undefined conversion.
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    // Example: 0.427 gives 42.7 and truncates to 42; 1.5 gives 150, since fractions above one are
    // not clamped.
    const double value = fraction * 100;
    // Converting a double at or above the qint64 range is undefined, so such values saturate at
    // the maximum instead.
    if (value >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(value);
}

QString ProductCardContent::statusText(const std::optional<InstallState> &state)
{
    const InstallState current = state.value_or(InstallState::unknown());
    switch (current.kind()) {
    case Kind::Unknown: return QStringLiteral("Checking\u2026");
    case Kind::NotInstalled: return QStringLiteral("Not installed");
    case Kind::ComingSoon: return QStringLiteral("Coming soon");
    case Kind::Installing: return QStringLiteral("Installing\u2026");
    case Kind::Installed: return QStringLiteral("Installed ") + current.version();
    case Kind::UpdateAvailable:
        // For example, version 1.2 with latest 1.3 reads "Installed 1.2 · Update 1.3 available".
        return QStringLiteral("Installed ") + current.version() + QStringLiteral(" \u00B7 Update ") + current.latest()
            + QStringLiteral(" available");
    // A failure shows only its own message, with no prefix.
    case Kind::Failed: return current.message();
    case Kind::Downloading:
        return QStringLiteral("Downloading ") + QString::number(percent(current.fraction())) + QLatin1Char('%');
    }
    // Every kind returns above; only a value outside the enum gets here.
    Q_UNREACHABLE();
}

ProductCardContent ProductCardContent::make(const CorvaneProduct &product, const std::optional<InstallState> &state,
                                            const std::optional<CorvaneProduct> &highlighted)
{
    const InstallState current = state.value_or(InstallState::unknown());
    ProductCardContent content;
    content.statusLine = statusText(current);
    // True only when a highlight is set and names this same product; no highlight never matches.
    content.highlighted = highlighted == product;

    // Shared by the Installed and UpdateAvailable cases, so both show an identical Open button
    // that compares equal.
    const Button open{QStringLiteral("Open"), ButtonStyle::Default, true, Action::Open};
    switch (current.kind()) {
    // Unknown leaves no buttons and no spinner: the action area stays empty while checking.
    case Kind::Unknown:
        break;
    case Kind::NotInstalled:
        content.buttons = {{QStringLiteral("Install"), ButtonStyle::Accent, true, Action::Install}};
        break;
    case Kind::ComingSoon:
        content.buttons = {{QStringLiteral("Coming soon"), ButtonStyle::Default, false, Action::None}};
        break;
    // Only a download sets progress; every other state leaves it empty, which hides the bar.
    case Kind::Downloading:
        content.progress = current.fraction();
        content.showsSpinner = true;
        break;
    case Kind::Installing:
        content.showsSpinner = true;
        break;
    case Kind::Installed:
        content.buttons = {open};
        break;
    case Kind::UpdateAvailable:
        content.buttons = {open, {QStringLiteral("Update"), ButtonStyle::Accent, true, Action::Install}};
        break;
    case Kind::Failed:
        content.buttons = {{QStringLiteral("Retry"), ButtonStyle::Default, true, Action::Install}};
        break;
    }
    return content;
}
