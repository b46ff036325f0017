// A package whose output follows every input a script setter reaches: the
// engine graph reads each input and combines the readers into the output
// "basecolor", so the stand-in engine draws it from the values of all of
// them (a change of any one gives other pixels, the same values the same
// pixels). With the editor closed no input has a widget.
#pragma once

#include "input_package.h"

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PluginTest {

inline std::string ValuesInputsXml()
{
    return InputXml("level", 5, 0, "0.5", "slider") + InputXml("count", 10, 4, "2", "slider") +
           InputXml("flag", 11, 4, "0", "togglebutton") + InputXml("choice", 12, 4, "1", "combobox") +
           InputXml("tint", 13, 2, "0.1,0.2,0.3", "color") + InputXml("tint4", 14, 3, "0.1,0.2,0.3,0.4") +
           InputXml("offset", 15, 1, "0.25,0.75") + InputXml("cells", 16, 9, "1,2,3") + InputXml("name", 19, 6, "oak") +
           InputXml("$randomseed", 20, 4, "0") + InputXml("$outputsize", 6, 8, "4,4");
}

// Graphs of the labels given (package urls "pkg://" and the label), all
// drawn by the one assembly.
inline std::vector<std::uint8_t> ValuesPackage(const std::vector<std::string>& labels = {"Wood"})
{
    TestKit::EngineGraphWriter g(0x1234);
    g.floatInput(5, 0.5f);
    g.intInput(10, 2);
    g.intInput(11, 0);
    g.intInput(12, 1);
    g.floatVectorInput(13, {0.1f, 0.2f, 0.3f});
    g.floatVectorInput(14, {0.1f, 0.2f, 0.3f, 0.4f});
    g.floatVectorInput(15, {0.25f, 0.75f});
    g.intVectorInput(16, {1, 2, 3});
    g.stringInput(19);
    g.intInput(20, 0);
    g.intVectorInput(6, {4, 4});
    std::uint32_t node = g.inputReader(5, true);
    for (std::uint32_t uid : {10u, 11u, 12u, 13u, 14u, 15u, 16u, 19u, 20u, 6u}) {
        node = g.combine(node, g.inputReader(uid, true));
    }
    g.imageOutput(100, node, 0);

    std::string xml = "<qntdescription asmuid=\"4660\"><graphs>";
    for (const std::string& label : labels) {
        GraphSpec spec;
        spec.label = label;
        spec.pkgurl = "pkg://" + label;
        spec.inputs = ValuesInputsXml();
        xml += GraphXml(spec);
    }
    xml += "</graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", g.build())
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

} // namespace PluginTest
