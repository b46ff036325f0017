// The style sheets as the widgets get them: golden texts for set host
// colours, and sheets that follow a change of the colour scheme.
#include "plugin/ui/style_sheets.h"

#include <iColorMan.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using namespace Zel::Max::UI;

class StyleSheets : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetColorManager()->SetColor(113, RGB(200, 100, 50));
        GetColorManager()->SetColor(32, RGB(1, 2, 3));
        GetColorManager()->SetColor(112, RGB(10, 20, 30));
        GetColorManager()->SetColor(116, RGB(255, 0, 128));
    }
    void TearDown() override { GetColorManager()->ResetColors(); }
};

// The slider sheet with the given horizontal handle width.
QString SliderGolden(const char* width)
{
    return QString("\n"
                   "QSlider {\n"
                   " background-color: rgb(200,100,50);\n"
                   " border-width: 0.5px;\n"
                   " border-color: rgb(10,20,30);;\n"
                   " border-style: solid;\n"
                   " border-radius: 2;\n"
                   " color: #a0a0a0;\n"
                   "}\n"
                   "\n"
                   "QSlider:enabled:focus {\n"
                   "}\n"
                   "QSlider:horizontal {\n"
                   " min-width: 32px;\n"
                   "}\n"
                   "\n"
                   "QSlider:vertical {\n"
                   " min-height: 32px;\n"
                   "}\n"
                   "\n"
                   "QSlider::groove {\n"
                   " background: transparent; \n"
                   "}\n"
                   "\n"
                   "QSlider::handle {\n"
                   " background: rgb(255,0,128);\n"
                   "/*background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #b4b4b4, stop:1 #8f8f8f);*/\n"
                   " border-style: none;\n"
                   " border-width: 0px; \n"
                   " border-radius: 2;\n"
                   " margin: 0;\n"
                   "}\n"
                   "\n"
                   "QSlider::handle:horizontal {\n"
                   " width: %1;\n"
                   "}\n"
                   "\n"
                   "QSlider::handle:vertical {\n"
                   " height: 8px;\n"
                   "}\n"
                   "\n")
        .arg(width);
}

TEST_F(StyleSheets, FourSheetsAreTheGoldenTextsOfTheHostColours)
{
    EXPECT_EQ(MakeWidgetStyleSheet(), QString("\n"
                                              "QWidget {\n"
                                              " background-color: rgb(200,100,50);\n"
                                              " border-width: 1px;\n"
                                              " border-color: rgb(1,2,3);;\n"
                                              " border-style: solid;\n"
                                              " border-radius: 2;\n"
                                              " color: #a0a0a0;\n"
                                              "}\n"));
    EXPECT_EQ(MakeLabelStyleSheet(), QString("\n"
                                             "QLabel {\n"
                                             " color: rgb(200,100,50);\n"
                                             "}\n"));
    EXPECT_EQ(MakeSliderStyleSheet(), SliderGolden("8px"));
    EXPECT_EQ(MakeWideSliderStyleSheet(), SliderGolden("60px"));
}

TEST_F(StyleSheets, ColourTextsAreDecimalComponentsWithoutLeadingZeros)
{
    const struct {
        COLORREF color;
        const char* text;
    } rows[] = {
        {RGB(0, 0, 0), "rgb(0,0,0);"},
        {RGB(255, 255, 255), "rgb(255,255,255);"},
        {RGB(200, 100, 50), "rgb(200,100,50);"},
        {RGB(7, 40, 9), "rgb(7,40,9);"},
        {0xFF000000u | RGB(1, 2, 3), "rgb(1,2,3);"}, // the top byte is not a colour
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ColorToCssRgb(row.color), row.text);
    }
    GetColorManager()->SetColor(113, RGB(0, 0, 0));
    EXPECT_TRUE(MakeLabelStyleSheet().contains(" color: rgb(0,0,0);\n"));
}

TEST_F(StyleSheets, SheetsBuiltAroundAColourChangeDifferOnlyInTheirColourTexts)
{
    using Builder = QString (*)();
    for (Builder build : {&MakeWidgetStyleSheet, &MakeLabelStyleSheet, &MakeSliderStyleSheet, &MakeWideSliderStyleSheet}) {
        QString before = build();
        for (int id : {113, 32, 112, 116}) {
            GetColorManager()->SetColor(id, RGB(9, 99, 199));
        }
        QString after = build();
        SetUp();
        EXPECT_NE(before, after);
        static const QRegularExpression colour("rgb\\([0-9]+,[0-9]+,[0-9]+\\);");
        EXPECT_EQ(QString(before).replace(colour, "C"), QString(after).replace(colour, "C"));
        EXPECT_TRUE(after.contains("rgb(9,99,199);"));
        EXPECT_FALSE(after.contains("rgb(200,100,50);"));
    }
}

} // namespace
