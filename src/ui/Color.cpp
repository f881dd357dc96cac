#include "ui/Color.h"

#include <array>

namespace {

// The palette role that plays each system colour, by its index.
constexpr std::array<QPalette::ColorRole, 31> SystemRoles = {
    QPalette::Button,          //  0 scroll bar
    QPalette::Window,          //  1 desktop
    QPalette::Highlight,       //  2 active caption
    QPalette::Mid,             //  3 inactive caption
    QPalette::Window,          //  4 menu
    QPalette::Base,            //  5 window
    QPalette::Shadow,          //  6 window frame
    QPalette::WindowText,      //  7 menu text
    QPalette::Text,            //  8 window text
    QPalette::HighlightedText, //  9 caption text
    QPalette::Window,          // 10 active border
    QPalette::Window,          // 11 inactive border
    QPalette::Mid,             // 12 application workspace
    QPalette::Highlight,       // 13 highlight
    QPalette::HighlightedText, // 14 highlight text
    QPalette::Button,          // 15 button face
    QPalette::Dark,            // 16 button shadow
    QPalette::PlaceholderText, // 17 grey text
    QPalette::ButtonText,      // 18 button text
    QPalette::WindowText,      // 19 inactive caption text
    QPalette::Light,           // 20 button highlight
    QPalette::Shadow,          // 21 3-D dark shadow
    QPalette::Midlight,        // 22 3-D light
    QPalette::ToolTipText,     // 23 info text
    QPalette::ToolTipBase,     // 24 info background
    QPalette::Button,          // 25 (unused)
    QPalette::Link,            // 26 hot light
    QPalette::Highlight,       // 27 active caption gradient
    QPalette::Mid,             // 28 inactive caption gradient
    QPalette::Highlight,       // 29 menu highlight
    QPalette::Window,          // 30 menu bar
};

} // namespace

QColor ColorToQColor(TColor color, const QPalette &palette)
{
    if (color & clSystemColor) {
        const std::size_t index = color & 0xFF;
        // An index the system does not know paints black rather than failing.
        if (index >= SystemRoles.size())
            return QColor(Qt::black);
        return palette.color(SystemRoles[index]);
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                  static_cast<int>(color >> 16 & 0xFF));
}
