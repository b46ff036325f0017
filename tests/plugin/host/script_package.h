// A package whose graphs have an input of every kind scripts read and set,
// for the script-interface and scene tests. Each graph's output "color" is
// the float input "level" (uid 5) computed by the engine into a float image,
// so a value that changes by one bit changes the output's pixels; the image
// input "pattern" (uid 7) feeds the output "pattern" through a bitmap node.
#pragma once

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ScriptPackage {

struct Graph {
    std::string label;
    std::string packageUrl;
    std::string presets; // qntpreset elements embedded in the graph
};

inline std::string InputsXml()
{
    return "<inputs>"
           "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\" alteroutputs=\"100\"/>"
           "<input identifier=\"pattern\" uid=\"7\" type=\"5\" alteroutputs=\"101\"><inputgui widget=\"image\"/></input>"
           "<input identifier=\"count\" uid=\"10\" type=\"4\" default=\"2\" alteroutputs=\"100\"/>"
           "<input identifier=\"flag\" uid=\"11\" type=\"4\" default=\"0\" alteroutputs=\"100\">"
           "<inputgui widget=\"togglebutton\"/></input>"
           "<input identifier=\"choice\" uid=\"12\" type=\"4\" default=\"1\" alteroutputs=\"100\">"
           "<inputgui widget=\"combobox\"><combobox><guicomboboxitem text=\"one\" value=\"1\"/>"
           "<guicomboboxitem text=\"two\" value=\"2\"/><guicomboboxitem text=\"three\" value=\"3\"/>"
           "</combobox></inputgui></input>"
           "<input identifier=\"tint\" uid=\"13\" type=\"2\" default=\"0.1,0.2,0.3\" alteroutputs=\"100\">"
           "<inputgui widget=\"color\"/></input>"
           "<input identifier=\"tint4\" uid=\"14\" type=\"3\" default=\"0.1,0.2,0.3,0.4\" alteroutputs=\"100\"/>"
           "<input identifier=\"offset\" uid=\"15\" type=\"1\" default=\"0.25,0.75\" alteroutputs=\"100\"/>"
           "<input identifier=\"cells\" uid=\"16\" type=\"9\" default=\"1,2,3\" alteroutputs=\"100\"/>"
           "<input identifier=\"cells2\" uid=\"17\" type=\"8\" default=\"4,5\" alteroutputs=\"100\"/>"
           "<input identifier=\"cells4\" uid=\"18\" type=\"10\" default=\"6,7,8,9\" alteroutputs=\"100\"/>"
           "<input identifier=\"name\" uid=\"19\" type=\"6\" default=\"oak\" alteroutputs=\"100\"/>"
           "<input identifier=\"$outputsize\" uid=\"6\" type=\"8\" default=\"4,4\" alteroutputs=\"100,101\"/>"
           "</inputs>";
}

// Outputs "color" (uid 100, usage base colour, float pixels) and "pattern"
// (uid 101, usage normal, 8-bit pixels).
inline std::vector<std::uint8_t> Bytes(const std::vector<Graph>& graphs)
{
    TestKit::EngineGraphWriter g(0x1234);
    g.floatInput(5, 0.5f);
    g.imageInput(7);
    const std::uint32_t level =
        g.uniformFunction(TestKit::EngineGraphWriter::addInputFunction(5, 0.0f), true, 4, 4);
    g.imageOutput(100, level, 0x40);
    const std::uint32_t pattern = g.inputBitmap(7, true, 4, 4);
    g.imageOutput(101, pattern, 0);
    const TestKit::Bytes assembly = g.build();

    std::string xml = "<qntdescription asmuid=\"4660\"><graphs>";
    for (const Graph& graph : graphs) {
        xml += "<graph label=\"" + graph.label + "\" pkgurl=\"" + graph.packageUrl +
               "\" physicalSize=\"1.5,2,0.25\"><outputs>"
               "<output uid=\"100\" identifier=\"color\" format=\"64\"><outputgui label=\"Color\"><channels>"
               "<channel names=\"baseColor\" components=\"RGB\"/></channels></outputgui></output>"
               "<output uid=\"101\" identifier=\"pattern\" format=\"0\"><outputgui label=\"Pattern\"><channels>"
               "<channel names=\"normal\" components=\"RGB\"/></channels></outputgui></output>"
               "</outputs>" +
               InputsXml() + (graph.presets.empty() ? "" : "<qntpresets>" + graph.presets + "</qntpresets>") +
               "</graph>";
    }
    xml += "</graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", assembly)
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

} // namespace ScriptPackage
