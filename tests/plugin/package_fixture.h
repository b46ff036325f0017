// Package files for the graph texture map's tests: one graph with the
// given output identifiers, a "level" float input and "$outputsize", its
// assembly written by the test kit.
#pragma once

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace PackageTest {

// A package of one graph with these output identifiers and a "$outputsize"
// and a "level" input.
// Output i gets the label labels[i] when given.
inline std::vector<std::uint8_t> PackageBytes(const std::vector<std::string>& outputs, const std::string& graphLabel = "Wood",
                                              const std::string& presets = "", const std::vector<std::string>& labels = {})
{
    TestKit::EngineGraphWriter g(0x1234);
    g.floatInput(5, 0.5f);
    const std::uint32_t base = g.uniform(true, 5, 4);
    g.imageOutput(100, base, 0, 0);
    const TestKit::Bytes assembly = g.build();
    std::string xml = "<qntdescription asmuid=\"4660\"><graphs><graph label=\"" + graphLabel +
                      "\" pkgurl=\"pkg://" + graphLabel + "\"><outputs>";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        xml += "<output uid=\"" + std::to_string(100 + i) + "\" identifier=\"" + outputs[i] + "\" format=\"0\">";
        if (i < labels.size()) {
            xml += "<outputgui label=\"" + labels[i] + "\"/>";
        }
        xml += "</output>";
    }
    xml += "</outputs><inputs>"
           "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\"/>"
           "<input identifier=\"$outputsize\" uid=\"6\" type=\"8\" default=\"9,9\"/>"
           "</inputs>" +
           presets + "</graph></graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", assembly)
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace PackageTest
