// Graph descriptions built in code for the graph texture map's tests: the
// inputs a package description would give (every value type, gui widgets,
// combo items, the special "$" inputs), and graph instances made from them.
#pragma once

#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_image.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/package_graph_desc.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace NodeTest {

// Gui widget codes of input descriptions.
enum Widget { kNone = 0, kSlider = 1, kColor = 3, kToggle = 4, kCombo = 6, kImageWidget = 7 };

class GraphFixture {
public:
    explicit GraphFixture(const char* label = "Wood", const char* packageUrl = "pkg://wood")
    {
        desc_.label = label;
        desc_.packageUrl = packageUrl;
        Korvane::GraphOutputDesc& output = desc_.outputs.emplace_back();
        output.uid = 100;
        output.valueType = Korvane::kImage;
        output.label = "Base Color";
    }

    template <class T>
    Korvane::InputDescNumerical<T>& number(const char* identifier, int widget, T def, T low, T high)
    {
        auto* input = Korvane::Details::newObject<Korvane::InputDescNumerical<T>>();
        input->defaultValue = def;
        input->minimum = low;
        input->maximum = high;
        return adopt(*input, identifier, widget);
    }

    Korvane::InputDescImage& image(const char* identifier)
    {
        return adopt(*Korvane::Details::newObject<Korvane::InputDescImage>(), identifier, kImageWidget);
    }

    Korvane::InputDescString& text(const char* identifier, const char* defaultText)
    {
        return adopt(*Korvane::Details::newObject<Korvane::InputDescString>(defaultText), identifier, kNone);
    }

    // A font input: the framework keeps it, the host has no type for it.
    Korvane::InputDescString& font(const char* identifier)
    {
        Korvane::InputDescString& input = text(identifier, "Sans");
        input.valueType = Korvane::kFont;
        return input;
    }

    // A new instance of the graph (the description must outlive it).
    std::shared_ptr<Korvane::GraphInstance> instance()
    {
        desc_.indexOutputs();
        desc_.indexInputs();
        return Korvane::GraphInstance::create(desc_);
    }

    Korvane::PackageGraphDesc& desc() { return desc_; }

private:
    template <class D>
    D& adopt(D& input, const char* identifier, int widget)
    {
        input.identifier = identifier;
        input.dollarIdentifier = identifier[0] == '$';
        input.uid = 1000 + static_cast<std::uint32_t>(desc_.inputs.size());
        input.label = std::string("Label of ").append(identifier).c_str();
        input.widget = widget;
        input.alteredOutputs.assign({100});
        desc_.inputs.push_back(&input);
        return input;
    }

    Korvane::PackageGraphDesc desc_;
};

} // namespace NodeTest
