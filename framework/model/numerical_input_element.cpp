// The numerical reader of "input" elements, instantiated for the eight
// number types.
#include "framework/model/input_element.h"

#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"

#include <cstring>
#include <tinyxml.h>

namespace Korvane::Details {

namespace {

template <class T>
T allComponents(typename ValueTraits<T>::Component value)
{
    T result{};
    for (unsigned i = 0; i < ValueTraits<T>::kComponents; ++i) {
        ValueTraits<T>::at(result, i) = value;
    }
    return result;
}

bool isOn(const TiXmlElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value != nullptr && std::strcmp(value, "on") == 0;
}

// "label0" to "label3": a present, non-empty label k grows the list to k + 1
// entries (new entries empty) and sets entry k.
void readComponentLabels(const TiXmlElement& widget, Vector<Text>& labels)
{
    static constexpr const char* kNames[] = {"label0", "label1", "label2", "label3"};
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        const char* text = widget.Attribute(kNames[k]);
        if (text == nullptr || *text == '\0') {
            continue;
        }
        if (labels.size() < k + 1) {
            labels.resize(k + 1);
        }
        labels[k] = text;
    }
}

template <class T>
void readWidget(const TiXmlElement& widget, InputDescNumerical<T>& desc)
{
    desc.maximum = parseValue<T>(widget.Attribute("max"));
    desc.minimum = parseValue<T>(widget.Attribute("min"));
    desc.step = parseValue<float>(widget.Attribute("step"));
    readAttribute(desc.firstLabel, widget, "label0");
    readAttribute(desc.secondLabel, widget, "label1");
    desc.clamp = isOn(widget, "clamp");
    desc.randomizable = isOn(widget, "isRandomizable");
    for (const TiXmlElement* item = widget.FirstChildElement("guicomboboxitem"); item != nullptr;
         item = item->NextSiblingElement("guicomboboxitem")) {
        ComboItem<T>& combo = desc.comboItems.emplace_back();
        readAttribute(combo.text, *item, "text");
        combo.value = parseValue<T>(item->Attribute("value"));
    }
    readComponentLabels(widget, desc.componentLabels);
}

} // namespace

template <class T>
UniquePtr<InputDescNumerical<T>> parseNumericalInput(const TiXmlElement& element)
{
    UniquePtr<InputDescNumerical<T>> desc = makeNumericalDesc<T>();
    if (!desc) {
        return desc;
    }
    desc->defaultValue = parseValue<T>(element.Attribute("default"));
    desc->minimum = allComponents<T>(0);
    desc->maximum = allComponents<T>(1);
    desc->step = 0.01f;
    const TiXmlElement* gui = element.FirstChildElement("inputgui");
    if (gui == nullptr) {
        return desc;
    }
    // The widget element is the gui's first child element, whatever its name.
    if (const TiXmlElement* widget = gui->FirstChildElement()) {
        readWidget(*widget, *desc);
    }
    return desc;
}

template UniquePtr<InputDescNumerical<int>> parseNumericalInput<int>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<float>> parseNumericalInput<float>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<Math::Vector2<int>>> parseNumericalInput<Math::Vector2<int>>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<Math::Vector2<float>>> parseNumericalInput<Math::Vector2<float>>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<Math::Vector3<int>>> parseNumericalInput<Math::Vector3<int>>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<Math::Vector3<float>>> parseNumericalInput<Math::Vector3<float>>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<Math::Vector4<int>>> parseNumericalInput<Math::Vector4<int>>(const TiXmlElement&);
template UniquePtr<InputDescNumerical<Math::Vector4<float>>> parseNumericalInput<Math::Vector4<float>>(const TiXmlElement&);

} // namespace Korvane::Details
