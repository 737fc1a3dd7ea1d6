/*
 * Measures the contrast of two colours by the WCAG formula and uses it to tell whether the desktop
 * runs a high contrast theme. setDesignColour asks this first and then leaves the widget's palette
 * alone, so that the theme's own colours stay in force.
 */
#include "Contrast.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace casefolio::platform {

namespace {

// Undoes the sRGB curve for one channel between 0 and 1, which is linear near black and a power
// above that.
double channelLuminance(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black gives 0.
double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channelLuminance(rgb.redF()) + 0.7152 * channelLuminance(rgb.greenF()) +
           0.0722 * channelLuminance(rgb.blueF());
}

constexpr double kEnhancedContrast = 7.0;

} // namespace

// The order of the colours does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// give 1.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool desktopHighContrast() {
    if (qEnvironmentVariable("GTK_THEME").contains(QLatin1String("HighContrast"), Qt::CaseInsensitive))
        return true;
    const QPalette palette = QApplication::palette();
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
    };
    // One pair below the ratio, such as a pale highlight under white text, is enough to make the
    // theme an ordinary one.
    return std::all_of(std::begin(pairs), std::end(pairs), [&](const auto& pair) {
        return contrastRatio(palette.color(QPalette::Active, pair.first),
                             palette.color(QPalette::Active, pair.second)) >= kEnhancedContrast;
    });
}

// The theme is checked at the time of the call; a colour set earlier is not taken back here when
// the theme changes.
void setDesignColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    if (desktopHighContrast())
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace casefolio::platform
