// Packages of one graph with chosen inputs, for the host-driver suites of
// the graph texture map's inputs: the assembly holds a float input "level"
// (uid 5) that the output's pixels follow and, when asked, an image input
// "picture" (uid 7) whose pixels the output shows; the description lists
// the inputs given as XML elements. And a texture map of one colour to wire
// to image inputs.
#pragma once

#include <imtl.h>

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PluginTest {

// A texture map of one colour, (0.2, 0.4, 0.6); whatever refers to it keeps
// it alive.
class SolidMap : public Texmap {
public:
    AColor EvalColor(ShadeContext&) override { return AColor(0.2f, 0.4f, 0.6f, 1.0f); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    void DeleteThis() override { delete this; }
};

struct GraphSpec {
    std::string label = "Wood";
    std::string author;
    std::string pkgurl = "pkg://wood";
    // "input" elements of the description.
    std::string inputs;
    // The gui groups the inputs name, each labelled by its identifier.
    std::vector<std::string> groups;
    // The output shows the image input (uid 7) instead of "level".
    bool imageOutput = false;
    std::string presets;
};

// One "input" element.
inline std::string InputXml(const std::string& identifier, int uid, int type, const std::string& value,
                            const std::string& widget = "", const std::string& group = "",
                            const std::string& visibleIf = "")
{
    return "<input identifier=\"" + identifier + "\" uid=\"" + std::to_string(uid) + "\" type=\"" +
           std::to_string(type) + "\" default=\"" + value + "\" alteroutputs=\"100\"><inputgui label=\"" + identifier +
           "\" widget=\"" + widget + "\" group=\"" + group + "\" visibleif=\"" + visibleIf + "\"/></input>";
}

inline std::string GraphXml(const GraphSpec& spec)
{
    std::string xml = "<graph label=\"" + spec.label + "\" author=\"" + spec.author + "\" pkgurl=\"" + spec.pkgurl +
           "\"><outputs><output uid=\"100\" identifier=\"basecolor\" format=\"0\"/></outputs><guigroups>";
    for (const std::string& group : spec.groups) {
        xml += "<guigroup identifier=\"" + group + "\" label=\"" + group + "\"/>";
    }
    return xml + "</guigroups><inputs>" + spec.inputs + "</inputs>" + spec.presets + "</graph>";
}

inline std::vector<std::uint8_t> InputPackage(const std::vector<GraphSpec>& graphs)
{
    TestKit::EngineGraphWriter g(0x1234);
    g.floatInput(5, 0.5f);
    const bool image = !graphs.empty() && graphs.front().imageOutput;
    if (image) {
        g.imageInput(7);
        g.imageOutput(100, g.inputBitmap(7, true, 2, 2), 0, 0);
    } else {
        g.imageOutput(100, g.uniform(true, 2, 2), 0, 0);
    }
    std::string xml = "<qntdescription asmuid=\"4660\"><graphs>";
    for (const GraphSpec& graph : graphs) {
        xml += GraphXml(graph);
    }
    xml += "</graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", g.build())
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

} // namespace PluginTest
