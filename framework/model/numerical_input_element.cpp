// The numerical reader of "input" elements, instantiated for the eight
// number types.
#include "framework/model/input_element.h"

#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"

#include <tinyxml.h>

namespace Korvane::Details {

namespace {

// Builds a T whose components all equal value, so one number can serve as a bound for scalars and
// vectors alike: for Math::Vector3<float>, 1 gives 1, 1, 1.
template <class T>
T allComponents(typename ValueTraits<T>::Component value)
{
    T result{};
    for (unsigned i = 0; i < ValueTraits<T>::kComponents; ++i) {
        ValueTraits<T>::at(result, i) = value;
    }
    return result;
}

// The attributes of a widget element the reader takes.
enum WidgetAttribute : std::size_t { kMaxAttr, kMinAttr, kStepAttr, kLabel0Attr, kLabel1Attr, kLabel2Attr, kLabel3Attr,
                                     kClampAttr, kRandomizableAttr };
constexpr std::string_view kWidgetAttributes[] = {"max",    "min",    "step",  "label0",        "label1",
                                                  "label2", "label3", "clamp", "isRandomizable"};
// The enumerators index the name table, so a new attribute must go at the same position in both.
// The assertion catches only a differing count, not a swapped order.
static_assert(std::size(kWidgetAttributes) == kRandomizableAttr + 1);

// "label0" to "label3": a present, non-empty label k grows the list to k + 1
// entries (new entries empty) and sets entry k.
void readComponentLabels(const AttributeValues& values, Vector<Text>& labels)
{
    static constexpr WidgetAttribute kLabels[] = {kLabel0Attr, kLabel1Attr, kLabel2Attr, kLabel3Attr};
    for (std::size_t k = 0; k < std::size(kLabels); ++k) {
        const char* text = values[kLabels[k]];
        if (text == nullptr || *text == '\0') {
            continue;
        }
        // Labels may have gaps: with only label0 "X" and label2 "Z" an empty list becomes X,
        // empty, Z, and the missing label3 adds nothing.
        if (labels.size() < k + 1) {
            labels.resize(k + 1);
        }
        labels[k] = text;
    }
}

// Overwrites the defaults set by readNumericalInput. Maximum, minimum and step are assigned
// whether or not their attribute is present, so an absent one gets what parseValue makes of null.
template <class T>
void readWidget(const TiXmlElement& widget, InputDescNumerical<T>& desc)
{
    const AttributeValues values(widget, kWidgetAttributes);
    desc.maximum = parseValue<T>(values[kMaxAttr]);
    desc.minimum = parseValue<T>(values[kMinAttr]);
    desc.step = parseValue<float>(values[kStepAttr]);
    // The first two labels are kept twice: here, and again in componentLabels at the end of the
    // function.
    assignAttribute(desc.firstLabel, values[kLabel0Attr]);
    assignAttribute(desc.secondLabel, values[kLabel1Attr]);
    desc.clamp = valueIs(values[kClampAttr], "on");
    desc.randomizable = valueIs(values[kRandomizableAttr], "on");
    static constexpr std::string_view kItemAttributes[] = {"text", "value"};
    for (const TiXmlElement* item = widget.FirstChildElement("guicomboboxitem"); item != nullptr;
         item = item->NextSiblingElement("guicomboboxitem")) {
        const AttributeValues itemValues(*item, kItemAttributes);
        ComboItem<T>& combo = desc.comboItems.emplace_back();
        assignAttribute(combo.text, itemValues[0]);
        combo.value = parseValue<T>(itemValues[1]);
    }
    readComponentLabels(values, desc.componentLabels);
}

} // namespace

// Sets the default range and step before reading the widget, which then replaces them. The range 0
// to 1 in each component and the step 0.01 therefore remain only when gui is null or has no child
// element.
template <class T>
UniquePtr<InputDescNumerical<T>> readNumericalInput(const char* defaultText, const TiXmlElement* gui)
{
    UniquePtr<InputDescNumerical<T>> desc = makeNumericalDesc<T>();
    // A null description is handed on as it is, so callers must test the result.
    if (!desc) {
        return desc;
    }
    desc->defaultValue = parseValue<T>(defaultText);
    desc->minimum = allComponents<T>(0);
    desc->maximum = allComponents<T>(1);
    desc->step = 0.01f;
    if (gui == nullptr) {
        return desc;
    }
    // The widget element is the gui's first child element, whatever its name.
    if (const TiXmlElement* widget = gui->FirstChildElement()) {
        readWidget(*widget, *desc);
    }
    return desc;
}

// A missing "default" attribute or "inputgui" child arrives in readNumericalInput as a null
// pointer; the null gui ends the reading there with the default range and step.
template <class T>
UniquePtr<InputDescNumerical<T>> parseNumericalInput(const TiXmlElement& element)
{
    return readNumericalInput<T>(element.Attribute("default"), element.FirstChildElement("inputgui"));
}

// The templates are defined in a source file, so other sources can link only against the types
// instantiated here; a new number type needs its own line below.
#define KORVANE_NUMERICAL_INPUT(T)                                                                          \
    template UniquePtr<InputDescNumerical<T>> readNumericalInput<T>(const char*, const TiXmlElement*);   \
    template UniquePtr<InputDescNumerical<T>> parseNumericalInput<T>(const TiXmlElement&);

KORVANE_NUMERICAL_INPUT(int)
KORVANE_NUMERICAL_INPUT(float)
KORVANE_NUMERICAL_INPUT(Math::Vector2<int>)
KORVANE_NUMERICAL_INPUT(Math::Vector2<float>)
KORVANE_NUMERICAL_INPUT(Math::Vector3<int>)
KORVANE_NUMERICAL_INPUT(Math::Vector3<float>)
KORVANE_NUMERICAL_INPUT(Math::Vector4<int>)
KORVANE_NUMERICAL_INPUT(Math::Vector4<float>)

#undef KORVANE_NUMERICAL_INPUT

} // namespace Korvane::Details
