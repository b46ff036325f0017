// Which input widget shows an input: by the host type of its parameter in
// the run-time block, the input's gui widget and its value type, as one
// table (input_widget_choice.cpp) read top to bottom.
#pragma once

#include "plugin/nodes/dynamic_param_mapping.h"

#include <paramtype.h>

class QWidget;

namespace Korvane {
class InputDescBase;
}

namespace Zel::Max::UI::Widgets {

class BaseInputController;

// A new widget, as a Qt widget and as a controller (the same object).
struct InputWidget {
    QWidget* widget = nullptr;
    BaseInputController* controller = nullptr;
};

// The widget of the first table row that fits, made without a parent; both
// null for a type the table does not list (images among them). A choice
// widget gets `comboItems` as its items (none when null).
InputWidget MakeInputWidget(ParamType2 type, const Korvane::InputDescBase& desc, const ComboItemList* comboItems);

} // namespace Zel::Max::UI::Widgets
