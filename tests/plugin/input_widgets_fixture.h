// A package whose one graph ("Gadgets") has an input for every colour,
// choice, text and vector widget, each altering the graph's one image
// output, so that a change of any of them marks that output dirty. Written
// with the test kit's writers.
#pragma once

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/kit/xml_element.h"

#include <cstdint>
#include <string>
#include <vector>

namespace InputWidgetsTest {

// One constant feeds the assembly's image output, the description's "output" element and the
// "alteroutputs" of each input, so the three cannot drift apart. The input uids must stay clear of
// it.
constexpr std::uint32_t kOutputUid = 100;

// One "input" element: value type code, identifier, default text, the gui
// widget's name and the attributes of its widget element.
struct InputSpec {
    // Inputs() pairs codes 1, 2 and 3 with defaults of two, three and four decimals, 8, 9 and 10
    // with two, three and four whole numbers, 4 with a single whole number and 6 with text. The
    // number of components in defaultText, "min" and "max" has to fit the code.
    int type;
    std::string identifier;
    std::string defaultText;
    std::string widget;
    std::vector<std::pair<std::string, std::string>> widgetAttributes;
    // (value, text) of the combo box items.
    std::vector<std::pair<int, std::string>> items;
};

// Builds the element from the inside out: the items go into "guiwidget", that into "inputgui", and
// that into "input". Each finished child is moved into its parent, so it must be complete before
// that step.
inline TestKit::XmlElement InputElement(const InputSpec& spec, std::uint32_t uid)
{
    TestKit::XmlElement widget("guiwidget");
    for (const auto& [name, value] : spec.widgetAttributes) {
        widget.attribute(name, value);
    }
    // An input without items, such as a slider, gets a "guiwidget" without children.
    for (const auto& [value, text] : spec.items) {
        widget.child(TestKit::XmlElement("guicomboboxitem").attribute("text", text).attribute("value", value));
    }
    TestKit::XmlElement gui("inputgui");
    gui.attribute("label", "Label of " + spec.identifier)
        .attribute("widget", spec.widget)
        .attribute("description", "About " + spec.identifier)
        .child(std::move(widget));
    TestKit::XmlElement input("input");
    input.attribute("identifier", spec.identifier)
        .attribute("uid", uid)
        .attribute("type", spec.type)
        .attribute("default", spec.defaultText)
        .attribute("alteroutputs", kOutputUid)
        .child(std::move(gui));
    return input;
}

// The inputs of the graph, in package order.
inline std::vector<InputSpec> Inputs()
{
    const std::vector<std::pair<std::string, std::string>> unit2 = { { "min", "0,0" }, { "max", "1,1" } };
    const std::vector<std::pair<std::string, std::string>> unit3 = { { "min", "0,0,0" }, { "max", "1,1,1" } };
    const std::vector<std::pair<std::string, std::string>> unit4 = { { "min", "0,0,0,0" }, { "max", "1,1,1,1" } };
    // The order fixes the uids, since PackageBytes() counts up from 10: "choice" is 10,
    // "choiceOff" 11 and "corners", the last, 23. Some defaults are odd on purpose of coverage:
    // "choiceOff" starts at 7, which is none of its items 2 and 3, and "steps" and "stepsClamped"
    // start at 5,12,-3 with 12 and -3 outside the range 0 to 10.
    return {
        { 4, "choice", "1", "combobox", {}, { { 0, "Zero" }, { 1, "One" } } },
        { 4, "choiceOff", "7", "combobox", {}, { { 2, "Two" }, { 3, "Three" } } },
        { 6, "caption", "", "", {}, {} },
        { 3, "tint", "0.25,0.5,0.75,0.5", "color", unit4, {} },
        { 2, "tint3", "0.1,0.2,0.3", "color", unit3, {} },
        { 9, "tintInt", "1,2,3", "color", { { "min", "0,0,0" }, { "max", "10,10,10" } }, {} },
        { 1, "offset", "0,0", "slider", unit2, {} },
        { 2, "scale", "0.123,0.5,2", "slider", unit3, {} },
        { 3, "weights", "0,0,0,0", "slider", unit4, {} },
        { 3, "weightsClamped", "0.5,0.5,0.5,0.5", "slider",
            { { "min", "0,0,0,0" }, { "max", "1,1,1,1" }, { "clamp", "on" } }, {} },
        { 8, "cells", "0,0", "slider", { { "min", "-10,-10" }, { "max", "10,10" } }, {} },
        { 9, "steps", "5,12,-3", "slider", { { "min", "0,0,0" }, { "max", "10,10,10" } }, {} },
        { 9, "stepsClamped", "5,12,-3", "slider", { { "min", "0,0,0" }, { "max", "10,10,10" }, { "clamp", "on" } },
            {} },
        { 10, "corners", "0,0,0,0", "slider", { { "min", "0,0,0,0" }, { "max", "10,10,10,10" } }, {} },
    };
}

inline std::vector<std::uint8_t> PackageBytes()
{
    TestKit::EngineGraphWriter assembly(0x4321);
    // The image is a uniform one that reads no input. That the inputs affect it is stated only by
    // "alteroutputs" in the description, so a changed input marks the output dirty without giving
    // other pixels.
    const std::uint32_t node = assembly.uniform(true, 4, 4);
    assembly.imageOutput(kOutputUid, node, 0, 0);

    TestKit::XmlElement outputs("outputs");
    outputs.child(TestKit::XmlElement("output")
                      .attribute("uid", kOutputUid)
                      .attribute("identifier", "basecolor")
                      .attribute("format", 0));
    TestKit::XmlElement inputs("inputs");
    std::uint32_t uid = 10;
    for (const InputSpec& spec : Inputs()) {
        inputs.child(InputElement(spec, uid++));
    }
    TestKit::XmlElement graph("graph");
    graph.attribute("label", "Gadgets")
        .attribute("pkgurl", "pkg://Gadgets")
        .child(std::move(outputs))
        .child(std::move(inputs));
    // The number has to be the one given to the assembly writer above, as it ties the description
    // to its assembly.
    const std::string xml = TestKit::descriptionXml(0x4321, { graph });
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/g.qntasm", assembly.build())
        .file("assemblies/content/0000/g.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

} // namespace InputWidgetsTest
