/*
 * Chooses and creates the editing widget for an input from a table of parameter type, extra
 * condition and maker function. MakeInputWidget walks the rows in order, Fits tests each one, and
 * the first match calls its maker. Row order therefore matters: the conditional rows of a type
 * must stand before its kAny row, which would otherwise hide them.
 */
#include "plugin/ui/input_widget_choice.h"

#include "plugin/ui/bool_input_widget.h"
#include "plugin/ui/color_input_widget.h"
#include "plugin/ui/combo_input_widget.h"
#include "plugin/ui/float2_slider_widget.h"
#include "plugin/ui/float3_slider_widget.h"
#include "plugin/ui/float4_slider_widget.h"
#include "plugin/ui/float_slider_widget.h"
#include "plugin/ui/int2_slider_widget.h"
#include "plugin/ui/int3_slider_widget.h"
#include "plugin/ui/int4_slider_widget.h"
#include "plugin/ui/int_slider_widget.h"
#include "plugin/ui/string_input_widget.h"

#include "framework/model/input_desc_base.h"

#include <cstdint>

namespace Zel::Max::UI::Widgets {

namespace {

// Gui widget codes of the input description the table looks at.
constexpr std::int32_t kColorWidget = 3;    // "color"
constexpr std::int32_t kComboBoxWidget = 6; // "combobox"

// What a row asks of the input besides its parameter type.
enum class Condition {
    kAny,
    kGuiWidget, // the input's gui widget code equals the row's code
    kValueType, // the input's value type equals the row's code
};

using Maker = InputWidget (*)(const ComboItemList*);

// Ignores the item list; the parameter is there so that the function fits the Maker signature
// shared with MakeCombo.
template <class W>
InputWidget Make(const ComboItemList*)
{
    auto* widget = new W();
    // One object converted to two base pointers, whose addresses may differ, so neither may be
    // reinterpreted as the other.
    return {widget, widget};
}

InputWidget MakeCombo(const ComboItemList* items)
{
    auto* widget = new ComboInputWidget();
    if (items != nullptr) {
        widget->SetItems(*items);
    }
    return {widget, widget};
}

struct ChoiceRow {
    ParamType2 type;
    Condition condition;
    // Compared with the description's widget or valueType as the condition says; kAny rows ignore
    // it and put 0.
    std::int32_t code;
    Maker make;
};

// The first row whose type and condition fit gives the widget.
constexpr ChoiceRow kChoiceTable[] = {
    {TYPE_FLOAT, Condition::kAny, 0, &Make<FloatSliderWidget>},
    {TYPE_INT, Condition::kGuiWidget, kComboBoxWidget, &MakeCombo},
    {TYPE_INT, Condition::kAny, 0, &Make<IntSliderWidget>},
    {TYPE_RGBA, Condition::kAny, 0, &Make<ColorInputWidget>},
    {TYPE_FRGBA, Condition::kAny, 0, &Make<ColorInputWidget>},
    {TYPE_POINT3, Condition::kGuiWidget, kColorWidget, &Make<ColorInputWidget>},
    {TYPE_POINT3, Condition::kValueType, Korvane::kInteger3, &Make<Int3SliderWidget>},
    {TYPE_POINT3, Condition::kAny, 0, &Make<Float3SliderWidget>},
    {TYPE_BOOL, Condition::kAny, 0, &Make<BoolInputWidget>},
    {TYPE_STRING, Condition::kAny, 0, &Make<StringInputWidget>},
    {TYPE_POINT4, Condition::kGuiWidget, kColorWidget, &Make<ColorInputWidget>},
    {TYPE_POINT4, Condition::kValueType, Korvane::kInteger4, &Make<Int4SliderWidget>},
    {TYPE_POINT4, Condition::kAny, 0, &Make<Float4SliderWidget>},
    {TYPE_POINT2, Condition::kValueType, Korvane::kInteger2, &Make<Int2SliderWidget>},
    {TYPE_POINT2, Condition::kAny, 0, &Make<Float2SliderWidget>},
};

bool Fits(const ChoiceRow& row, ParamType2 type, const Korvane::InputDescBase& desc)
{
    if (row.type != type) {
        return false;
    }
    switch (row.condition) {
    case Condition::kAny: return true;
    case Condition::kGuiWidget: return desc.widget == row.code;
    case Condition::kValueType: return desc.valueType == row.code;
    }
    // Reached only by a condition value outside the enum, which then matches nothing.
    return false;
}

} // namespace

// For example, a TYPE_POINT3 input with value type kInteger3 gets an Int3SliderWidget, but with
// the color gui widget it gets a ColorInputWidget, because that row comes first.
InputWidget MakeInputWidget(ParamType2 type, const Korvane::InputDescBase& desc, const ComboItemList* comboItems)
{
    for (const ChoiceRow& row : kChoiceTable) {
        if (Fits(row, type, desc)) {
            return row.make(comboItems);
        }
    }
    // Both pointers are null here, so the caller must test the result before using it.
    return {};
}

} // namespace Zel::Max::UI::Widgets
