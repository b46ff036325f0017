/*
 * Assembles Qt style sheets as UTF-8 text and converts each to a QString at the end. HostColor
 * fetches a host colour by id and ColorToCssRgb turns it into a CSS value, so colours are read at
 * the moment a sheet is built. Both slider sheets come from one builder that takes the handle
 * width as its parameter.
 */
#include "plugin/ui/style_sheets.h"

#include <iColorMan.h>

namespace Zel::Max::UI {

namespace {

// Host colour ids the sheets use.
constexpr int kColorBackground = 113; // swatch and slider background, label text
constexpr int kColorSwatchBorder = 32;
constexpr int kColorSliderBorder = 112;
constexpr int kColorSliderHandle = 116;

// The result already ends in a semicolon, so a declaration that ends with it needs none of its
// own.
std::string HostColor(int id) { return ColorToCssRgb(GetColorManager()->GetColor(id, 0)); }

// The sheet of both slider kinds; only the horizontal handle's width differs.
QString SliderStyleSheet(const char* handleWidth)
{
    std::string sheet;
    sheet += "\n";
    sheet += "QSlider {\n";
    sheet += " background-color: " + HostColor(kColorBackground) + "\n";
    sheet += " border-width: 0.5px;\n";
    sheet += " border-color: " + HostColor(kColorSliderBorder) + ";\n";
    sheet += " border-style: solid;\n";
    sheet += " border-radius: 2;\n";
    sheet += " color: #a0a0a0;\n";
    sheet += "}\n";
    sheet += "\n";
    sheet += "QSlider:enabled:focus {\n";
    sheet += "}\n";
    sheet += "QSlider:horizontal {\n";
    sheet += " min-width: 32px;\n";
    sheet += "}\n";
    sheet += "\n";
    sheet += "QSlider:vertical {\n";
    sheet += " min-height: 32px;\n";
    sheet += "}\n";
    sheet += "\n";
    // The transparent groove lets the slider's own background colour show through behind the
    // handle.
    sheet += "QSlider::groove {\n";
    sheet += " background: transparent; \n";
    sheet += "}\n";
    sheet += "\n";
    sheet += "QSlider::handle {\n";
    sheet += " background: " + HostColor(kColorSliderHandle) + "\n";
    sheet += "/*background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #b4b4b4, stop:1 #8f8f8f);*/\n";
    sheet += " border-style: none;\n";
    sheet += " border-width: 0px; \n";
    sheet += " border-radius: 2;\n";
    sheet += " margin: 0;\n";
    sheet += "}\n";
    sheet += "\n";
    sheet += "QSlider::handle:horizontal {\n";
    // The std::string wrapper is needed because two char pointers cannot be joined with +.
    sheet += std::string(" width: ") + handleWidth + ";\n";
    sheet += "}\n";
    sheet += "\n";
    // Vertical handles are 8px high in both slider kinds; handleWidth does not reach them.
    sheet += "QSlider::handle:vertical {\n";
    sheet += " height: 8px;\n";
    sheet += "}\n";
    sheet += "\n";
    return QString::fromUtf8(sheet.data(), static_cast<qsizetype>(sheet.size()));
}

} // namespace

std::string ColorToCssRgb(COLORREF color)
{
    // Masks out one byte at a time, lowest first: 0x00332211 gives 0x11, 0x22 and 0x33, so the
    // text is "rgb(17,34,51);". The top byte is ignored.
    return "rgb(" + std::to_string(color & 0xFFu) + "," + std::to_string((color >> 8) & 0xFFu) + "," +
           std::to_string((color >> 16) & 0xFFu) + ");";
}

QString MakeWidgetStyleSheet()
{
    std::string sheet;
    sheet += "\n";
    // A QWidget selector also matches subclasses, so the rule reaches child widgets of the one
    // given this sheet.
    sheet += "QWidget {\n";
    sheet += " background-color: " + HostColor(kColorBackground) + "\n";
    sheet += " border-width: 1px;\n";
    sheet += " border-color: " + HostColor(kColorSwatchBorder) + ";\n";
    sheet += " border-style: solid;\n";
    sheet += " border-radius: 2;\n";
    sheet += " color: #a0a0a0;\n";
    sheet += "}\n";
    return QString::fromUtf8(sheet.data(), static_cast<qsizetype>(sheet.size()));
}

QString MakeLabelStyleSheet()
{
    std::string sheet;
    sheet += "\n";
    sheet += "QLabel {\n";
    // The label text takes the same host colour id that the other sheets use as background.
    sheet += " color: " + HostColor(kColorBackground) + "\n";
    sheet += "}\n";
    return QString::fromUtf8(sheet.data(), static_cast<qsizetype>(sheet.size()));
}

QString MakeWideSliderStyleSheet() { return SliderStyleSheet("60px"); }

QString MakeSliderStyleSheet() { return SliderStyleSheet("8px"); }

} // namespace Zel::Max::UI
