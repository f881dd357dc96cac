#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

// A colour as the window layouts store it: RGB with red in the low byte, or,
// with the top bit set, a system colour whose index is in the low byte.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clInfoBk = clSystemColor | 24;

constexpr TColor RGBColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return TColor{red} | TColor{green} << 8 | TColor{blue} << 16;
}

// The colour to paint with: RGB as it is, a system colour from the palette.
QColor ColorToQColor(TColor color, const QPalette &palette);
