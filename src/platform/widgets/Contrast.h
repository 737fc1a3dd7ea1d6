#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace casefolio::platform {

// WCAG 2's contrast ratio of two colours, from 1 (the same) to 21 (black on white): the
// lighter colour's relative luminance plus 0.05 over the darker one's plus 0.05.
double contrastRatio(const QColor& a, const QColor& b);

// Whether the desktop asks for high contrast: GTK_THEME names a high-contrast theme (GTK's own
// variable, which Qt's GTK platform theme follows too), or the application's palette, as the
// desktop's theme gave it, holds every text against its background at 7:1 or more (WCAG's
// enhanced level), the selection's included, which no ordinary theme does (Fusion's and
// Adwaita's selections are below 4.5:1). Looked at when a window is made.
bool desktopHighContrast();

// Gives the widget one of the design's fixed colours in the palette role, unless the desktop
// asks for high contrast: then the desktop's own colour for that role stays.
void setDesignColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

} // namespace casefolio::platform
