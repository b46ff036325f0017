// The package description reader: one fixture with several graphs read end
// to end, then the element readers' rules case by case.
#include "framework/model/channel_usage_table.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/input_desc_image.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/input_element.h"
#include "framework/model/output_element.h"
#include "framework/model/package_desc.h"
#include "tests/framework/model/decimal_comma_locale.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace Korvane {
namespace {

using Math::Vector3;
using Math::Vector4;

// The fixture mixes valid data with traps: counts that disagree with the content (99, -3, abc),
// altered outputs that no graph has (999, 77), a repeated group identifier, a graph without
// outputs, and a preset whose identifier and type contradict the graph. The expectations below
// depend on these details, so an edit here usually needs one there.
constexpr const char* kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<qntdescription asmuid="4660">
  <global>
    <inputs>
      <input identifier="$time" uid="900" type="0" alteroutputs="11"/>
      <input identifier="$outputsize" uid="901" type="8" alteroutputs="10,11,20"/>
      <input identifier="$normalformat" uid="902" type="4" alteroutputs="999"/>
    </inputs>
  </global>
  <graphs count="99">
    <graph pkgurl="pkg://wood" label="Wood" description="Oak planks" category="Wood" keywords="oak,plank"
           author="Ann" authorurl="https://example.invalid" usertag="tag" group="Natural"
           graphtype="material" materialModel="usd_preview_surface" physicalSize="1.5,2">
      <outputs count="-3">
        <output uid="10" identifier="basecolor" format="1" width="1024" height="1000" mipmaps="3" usertag="ut">
          <outputgui label="Base Color" group="Maps" visibleif="input.tint.x &gt; 0" description="albedo">
            <channels>
              <channel names="BASECOLOR" components="RGB" colorspace="sRGB"/>
              <channel names="Metalness" components="A" colorspace="srgb"/>
            </channels>
          </outputgui>
          <rdf:RDF xmlns:rdf="urn:rdf"><rdf:Description about="out"/></rdf:RDF>
        </output>
        <output uid="11" identifier="rough" format="84" dynamicSize="yes" width="512" height="128">
          <outputgui><channels><channel names="specularRoughness" components="rgb" colorspace="Passthru"/></channels></outputgui>
        </output>
        <output uid="12" identifier="flag" type="4"><outputgui typegui="boolean"/></output>
      </outputs>
      <guigroups>
        <guigroup identifier="g1" label="Base"/>
        <guigroup identifier="g1" label="Second"/>
      </guigroups>
      <inputs count="abc">
        <input identifier="tint" uid="30" type="2" alteroutputs="12,10,77" default="0.2,0.4" spotcolorinfo="spot">
          <inputgui group="g1" widget="color"/>
        </input>
        <input identifier="name" uid="31" type="6" default="x" alteroutputs="11,10">
          <inputgui group="nogroup" label="Name"/>
        </input>
        <input identifier="font" uid="32" type="7" alteroutputs="10"/>
      </inputs>
      <qntpresets>
        <qntpreset label="Dark" pkgurl="elsewhere">
          <presetinput uid="30" identifier="wrong" type="9" value="0,0,0"/>
          <presetinput uid="55" identifier="gone" type="0" value="1"/>
        </qntpreset>
      </qntpresets>
      <rdf:RDF xmlns:rdf="urn:rdf"><rdf:Description about="graph"/></rdf:RDF>
    </graph>
    <graph label="NoOutputs" graphtype="filter"><outputs count="1"/></graph>
    <graph label="Light" graphtype="environment_light" materialModel="nope">
      <outputs><output uid="20" identifier="value" type="1"/></outputs>
    </graph>
  </graphs>
  <rdf:RDF xmlns:rdf="urn:rdf"><rdf:Description about="package"/></rdf:RDF>
</qntdescription>
)";

// Copies into a standard vector so that lists can be compared with literals. Order and duplicates
// survive, and both matter to the callers.
std::vector<std::uint32_t> uids(const Vector<std::uint32_t>& list) { return {list.begin(), list.end()}; }

// Gives the uids in the order the graph stores its inputs, which the callers compare as a sequence
// and not as a set.
std::vector<std::uint32_t> inputUids(const PackageGraphDesc& graph)
{
    std::vector<std::uint32_t> result;
    for (const InputDescBase* input : graph.inputs) {
        result.push_back(input->uid);
    }
    return result;
}

TEST(DescriptionXml, FixtureReadsEveryGraphOutputInputGroupAndPreset)
{
    PackageDesc package;
    // Fatal on failure, because the checks that follow index into the graphs this call is expected
    // to produce.
    ASSERT_TRUE(package.parseXml(kDescription));
    EXPECT_EQ(package.assemblyUid(), 4660u);
    EXPECT_NE(package.xmpText().find("about=\"package\""), Text::npos);

    // The graph without outputs is dropped and leaves no gap.
    ASSERT_EQ(package.graphDescs().size(), 2u);
    const PackageGraphDesc& wood = package.graphDescs()[0];
    const PackageGraphDesc& light = package.graphDescs()[1];

    EXPECT_EQ(wood.packageUrl, "pkg://wood");
    EXPECT_EQ(wood.label, "Wood");
    EXPECT_EQ(wood.description, "Oak planks");
    EXPECT_EQ(wood.category, "Wood");
    EXPECT_EQ(wood.keywords, "oak,plank");
    EXPECT_EQ(wood.author, "Ann");
    EXPECT_EQ(wood.authorUrl, "https://example.invalid");
    EXPECT_EQ(wood.userTag, "tag");
    EXPECT_EQ(wood.group, "Natural");
    EXPECT_EQ(wood.graphType, 0);
    EXPECT_EQ(wood.materialModel, 1);
    // The attribute holds only two numbers, so the third component stays zero.
    EXPECT_EQ(wood.physicalSize, (Vector3<float>{1.5f, 2.f, 0.f}));
    // Compares addresses: the graph has to point back at this very package object.
    EXPECT_EQ(wood.parentPackage, &package);
    EXPECT_NE(wood.xmpText.find("about=\"graph\""), Text::npos);
    EXPECT_TRUE(wood.iconBytes.empty());

    ASSERT_EQ(wood.outputs.size(), 3u);
    const GraphOutputDesc& base = wood.outputs[0];
    EXPECT_EQ(base.uid, 10u);
    EXPECT_EQ(base.identifier, "basecolor");
    EXPECT_EQ(base.valueType, kImage);
    EXPECT_EQ(base.pixelFormat, 1); // parseXml alone fits nothing
    EXPECT_EQ(base.mipmapCount, 3u);
    EXPECT_EQ(base.relativeSize, 0u);
    // Sizes are stored as base-two exponents rounded down: 1024 gives 10, while 1000 lies between
    // 512 and 1024 and gives 9.
    EXPECT_EQ(base.width, 10);
    EXPECT_EQ(base.height, 9);
    EXPECT_EQ(base.guiType, 0);
    EXPECT_EQ(base.label, "Base Color");
    EXPECT_EQ(base.group, "Maps");
    // The XML escape for the greater-than sign is decoded before the condition is stored.
    EXPECT_EQ(base.visibleIf, "input.tint.x > 0");
    EXPECT_EQ(base.description, "albedo");
    EXPECT_EQ(base.userTag, "ut");
    EXPECT_NE(base.xmpText.find("about=\"out\""), Text::npos);
    ASSERT_EQ(base.channels.size(), 2u);
    // Usage names match without regard to case, yet usageText below keeps the spelling of the
    // file.
    EXPECT_EQ(base.channels[0].usage, 1);
    EXPECT_EQ(base.channels[0].usageText, "BASECOLOR");
    EXPECT_EQ(base.channels[0].components, 1);
    EXPECT_EQ(base.channels[0].colorSpace, 1);
    // "Metalness" is an alias: it resolves to the same code as "metallic" in the ChannelUsage
    // table test.
    EXPECT_EQ(base.channels[1].usage, 49);
    EXPECT_EQ(base.channels[1].components, 5);
    EXPECT_EQ(base.channels[1].colorSpace, 6); // colour-space names keep their case
    EXPECT_EQ(base.channels[1].colorSpaceText, "srgb");
    // The flat code list repeats the usages of the channels in the same order, and the name list
    // beside it holds the text as written.
    EXPECT_EQ(std::vector<std::int32_t>(base.channelUsageCodes.begin(), base.channelUsageCodes.end()),
              (std::vector<std::int32_t>{1, 49}));
    ASSERT_EQ(base.channelUsageNames.size(), 2u);
    EXPECT_EQ(base.channelUsageNames[1], "Metalness");

    const GraphOutputDesc& rough = wood.outputs[1];
    // With dynamicSize="yes" the exponents are differences from 256, which is 2 to the 8th: 512
    // gives 9 - 8 = 1 and 128 gives 7 - 8 = -1.
    EXPECT_EQ(rough.relativeSize, 1u);
    EXPECT_EQ(rough.width, 1);   // 512 relative to 256
    EXPECT_EQ(rough.height, -1); // 128 relative to 256
    EXPECT_EQ(rough.pixelFormat, 84);
    ASSERT_EQ(rough.channels.size(), 1u);
    EXPECT_EQ(rough.channels[0].usage, 19);
    EXPECT_EQ(rough.channels[0].components, 0); // component names keep their case
    EXPECT_EQ(rough.channels[0].colorSpace, 2);

    const GraphOutputDesc& flag = wood.outputs[2];
    EXPECT_EQ(flag.valueType, kInteger);
    // An output that is not an image gets -1 as its format and zero-based sizes do not apply: both
    // dimensions are fixed at 1.
    EXPECT_EQ(flag.pixelFormat, -1);
    EXPECT_EQ(flag.width, 1);
    EXPECT_EQ(flag.height, 1);
    EXPECT_EQ(flag.guiType, 3);
    EXPECT_TRUE(flag.label.empty());

    // "$time" alters output 11 of this graph; "$outputsize" is never read and
    // "$normalformat" alters nothing here. The font input is skipped.
    EXPECT_EQ(inputUids(wood), (std::vector<std::uint32_t>{900, 30, 31}));
    // The position lookups take a uid and return an index into the matching list, as 900 at index
    // 0 shows.
    EXPECT_EQ(wood.inputPosition(900), 0u);
    EXPECT_EQ(wood.inputPosition(31), 2u);
    EXPECT_EQ(wood.outputPosition(12), 2u);

    // static_cast checks nothing at run time, so the template argument has to agree with type="2"
    // in the fixture. Change the two together.
    const auto& tint = static_cast<const InputDescNumerical<Vector3<float>>&>(*wood.inputs[1]);
    EXPECT_EQ(tint.identifier, "tint");
    EXPECT_EQ(tint.defaultValue, (Vector3<float>{0.2f, 0.4f, 0.f}));
    // The XML lists 12,10,77. The result is sorted, and 77 is dropped because this graph has no
    // such output.
    EXPECT_EQ(uids(tint.alteredOutputs), (std::vector<std::uint32_t>{10, 12}));
    EXPECT_EQ(tint.group, "Base"); // the first label of group g1
    EXPECT_EQ(tint.widget, 3);
    EXPECT_EQ(tint.spotColorInfo, "spot");
    EXPECT_TRUE(tint.label.empty());

    const auto& name = static_cast<const InputDescString&>(*wood.inputs[2]);
    EXPECT_EQ(name.defaultText, "x");
    EXPECT_EQ(name.label, "Name");
    EXPECT_TRUE(name.group.empty()); // no guigroup of that identifier
    EXPECT_EQ(uids(name.alteredOutputs), (std::vector<std::uint32_t>{10, 11}));

    // The links also run backwards, from output to input. These lists are sorted by uid: output 11
    // holds 31 before 900 although 900 comes first among the inputs.
    EXPECT_EQ(uids(wood.outputs[0].alteringInputs), (std::vector<std::uint32_t>{30, 31}));
    EXPECT_EQ(uids(wood.outputs[1].alteringInputs), (std::vector<std::uint32_t>{31, 900}));
    EXPECT_EQ(uids(wood.outputs[2].alteringInputs), (std::vector<std::uint32_t>{30}));

    // An embedded preset takes the graph's package URL and, for the inputs
    // the graph knows, their identifier and value type.
    ASSERT_EQ(wood.presets.size(), 1u);
    const PresetRecord& dark = wood.presets[0];
    EXPECT_EQ(dark.packageUrl, "pkg://wood");
    EXPECT_EQ(dark.label, "Dark");
    // The setting for uid 55 is kept although the graph has no such input, so presets can carry
    // values that match nothing.
    ASSERT_EQ(dark.inputs.size(), 2u);
    // The graph overrides the preset's own "wrong" and type 9 because the uid 30 matches.
    EXPECT_EQ(dark.inputs[0].identifier, "tint");
    EXPECT_EQ(dark.inputs[0].valueType, kFloat3);
    EXPECT_EQ(dark.inputs[0].value, "0,0,0");
    // For an unknown uid the identifier and type written in the preset ("gone", 0) are discarded
    // and not used as a fallback.
    EXPECT_TRUE(dark.inputs[1].identifier.empty());
    EXPECT_EQ(dark.inputs[1].valueType, PresetRecord::InputSetting::kNoType);

    EXPECT_EQ(light.label, "Light");
    EXPECT_EQ(light.graphType, 6); // "environment_light" stands for "light"
    // "nope" is not a known model; it gives 4, whereas a missing attribute gives 3 in the graph
    // attribute test below.
    EXPECT_EQ(light.materialModel, 4);
    EXPECT_EQ(light.physicalSize, (Vector3<float>{}));
    EXPECT_TRUE(light.inputs.empty()); // "$time" alters none of its outputs
    ASSERT_EQ(light.outputs.size(), 1u);
    EXPECT_EQ(light.outputs[0].guiType, 2);
    EXPECT_EQ(light.outputs[0].pixelFormat, -1);
}

TEST(DescriptionXml, RefusedDocumentsAddNoGraph)
{
    struct Case {
        const char* what;
        const char* text;
        // The uid the package holds after the refusal. Only the last case expects one: a
        // well-formed document with the right root has its asmuid stored before the absence of a
        // graphs element refuses it.
        std::uint32_t asmuidAfter;
    };
    const Case cases[] = {
        {"null", nullptr, 0},
        {"empty", "", 0},
        {"not xml", "graphs and outputs", 0},
        {"malformed", "<qntdescription asmuid=\"1\"><graphs><graph></graphs>", 0},
        {"other root", "<description asmuid=\"1\"><graphs/></description>", 0},
        {"no asmuid", "<qntdescription><graphs><graph><outputs><output uid=\"1\"/></outputs></graph></graphs></qntdescription>", 0},
        {"no graphs", "<qntdescription asmuid=\"77\"><graph><outputs><output uid=\"1\"/></outputs></graph></qntdescription>", 77},
    };
    for (const Case& c : cases) {
        // A new package for each case, so that nothing left by an earlier document can affect the
        // uid or the graph list.
        PackageDesc package;
        EXPECT_FALSE(package.parseXml(c.text)) << c.what;
        EXPECT_TRUE(package.graphDescs().empty()) << c.what;
        EXPECT_EQ(package.assemblyUid(), c.asmuidAfter) << c.what;
    }
}

// Wraps the attributes in a minimal document. The single output is required, since a graph without
// outputs is dropped. The text is inserted unescaped, so it must already be valid XML attribute
// syntax.
std::string oneGraph(const std::string& graphAttributes)
{
    return "<qntdescription asmuid=\"1\"><graphs><graph " + graphAttributes +
           "><outputs><output uid=\"1\"/></outputs></graph></graphs></qntdescription>";
}

TEST(DescriptionXml, GraphTypeMaterialModelAndPhysicalSize)
{
    struct Case {
        std::string attributes;
        std::int32_t graphType;
        std::int32_t materialModel;
        Vector3<float> size;
    };
    // A missing or empty attribute gives the defaults 8 and 3, while text that is not recognised
    // gives 9 and 4. Matching is case-sensitive, so "Material" counts as unrecognised. For the
    // size, spaces are accepted before a number but not before a comma: "1.5 ,2,3" stops after 1.5
    // and leaves the other components zero.
    const Case cases[] = {
        {"", 8, 3, {}},
        {"graphtype=\"\" materialModel=\"\"", 8, 3, {}},
        {"graphtype=\"UNKNOWN\"", 9, 3, {}},
        {"graphtype=\"Material\"", 9, 3, {}},
        {"graphtype=\"light_texture\" materialModel=\"UNKNOWN\"", 7, 4, {}},
        {"materialModel=\"velmora_standard_material_v4_0\"", 8, 2, {}},
        {"physicalSize=\"1.5 ,2,3\"", 8, 3, {1.5f, 0.f, 0.f}},
        {"physicalSize=\" 1, 2, 3\"", 8, 3, {1.f, 2.f, 3.f}},
        {"physicalSize=\"abc\"", 8, 3, {}},
    };
    for (const Case& c : cases) {
        PackageDesc package;
        ASSERT_TRUE(package.parseXml(oneGraph(c.attributes).c_str())) << c.attributes;
        ASSERT_EQ(package.graphDescs().size(), 1u);
        const PackageGraphDesc& graph = package.graphDescs()[0];
        EXPECT_EQ(graph.graphType, c.graphType) << c.attributes;
        EXPECT_EQ(graph.materialModel, c.materialModel) << c.attributes;
        EXPECT_EQ(graph.physicalSize, c.size) << c.attributes;
    }
}

// The physical size reads as the pattern "%f,%f,%f" reads it in the C
// locale, the plain forms and every other text alike, whatever the process
// locale.
TEST(DescriptionXml, PhysicalSizeReadsAsTheFloatPattern)
{
    // Covers signs, bare decimal points, exponents, values at and beyond the float range,
    // hexadecimal, infinities, missing pieces and trailing text. A text that fails partway keeps
    // the numbers read before the failure, so "1,,3" sets only the first component.
    const char* const texts[] = {
        "1.5,2,0", "-0,+2,.5", "5.,1e2,1E-3", "3.4028235e38,1.17549435e-38,0", "1,2", "1,,3", ",1,2",
        "1.5 ,2,3", " 1, 2, 3", "1,2,3,4", "1,2,3x", "1e,2,3", "1,2e+,3", "+-1,2,3", "0x1p3,1,1", "1e39,1,1",
        "1e-40,1,1", "inf,nan,1", "abc",
    };
    struct Expected {
        std::string text;
        Vector3<float> size;
    };
    std::vector<Expected> expected;
    for (const char* text : texts) {
        // sscanf writes only the components it reaches, so the rest keep their default-constructed
        // values and take part in the comparison.
        Vector3<float> size;
        // sscanf follows the process locale, so this has to run before the locale is switched
        // below. Under a decimal comma "1.5,2,0" would read as 1 and then stop at the point,
        // making the expected values themselves wrong.
        std::sscanf(text, "%f,%f,%f", &size.x, &size.y, &size.z);
        expected.push_back({text, size});
    }
    // Captures the precomputed table by reference, so both runs are held to the same expected
    // values.
    auto check = [&] {
        for (const Expected& e : expected) {
            PackageDesc package;
            ASSERT_TRUE(package.parseXml(oneGraph("physicalSize=\"" + e.text + "\"").c_str())) << e.text;
            ASSERT_EQ(package.graphDescs().size(), 1u);
            const Vector3<float>& size = package.graphDescs()[0].physicalSize;
            // Compares bytes because float equality would not do: a NaN never equals itself, and
            // -0 would pass for 0.
            EXPECT_EQ(std::memcmp(&size, &e.size, sizeof(size)), 0)
                << e.text << ": " << size.x << "," << size.y << "," << size.z;
        }
    };
    // Guards the table itself: it shows that sscanf did read a decimal point as expected before
    // anything is judged by its results.
    EXPECT_EQ(expected[0].size, (Vector3<float>{1.5f, 2.f, 0.f}));
    check();
    // Created only after the first pass. Its destructor puts the earlier locales back when the
    // test ends, so later tests are unaffected.
    Testing::DecimalCommaLocale locale;
    // Without an installed comma locale the second pass is left out and the test rests on the
    // first one.
    if (locale.available()) {
        check();
    }
}

// An empty graphs element is accepted, unlike a missing one, which RefusedDocumentsAddNoGraph
// expects to be refused. The count of 3 has no effect on the result.
TEST(DescriptionXml, GraphsWithoutAnyGraphSucceedEmpty)
{
    PackageDesc package;
    EXPECT_TRUE(package.parseXml("<qntdescription asmuid=\"5\"><graphs count=\"3\"/></qntdescription>"));
    EXPECT_TRUE(package.graphDescs().empty());
    EXPECT_EQ(package.assemblyUid(), 5u);
    EXPECT_TRUE(package.xmpText().empty());
}

// One element parsed from text, kept alive with its document.
class Element {
public:
    explicit Element(const char* text)
    {
        document_.Parse(text);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_FALSE(document_.Error()) << text;
    }
    // The reference points into document_, so it is valid only while this object lives. The text
    // must contain a root element, as the pointer is dereferenced directly.
    const TiXmlElement& operator*() const { return *document_.RootElement(); }

private:
    TiXmlDocument document_;
};

TEST(OutputElement, SizeTypeAndGuiRules)
{
    struct Case {
        const char* xml;
        std::int32_t valueType, pixelFormat, width, height, guiType;
        std::uint32_t relative;
    };
    // A missing or unreadable type reads as 5, an image. Numbers are read up to the first foreign
    // character ("4x" is 4), and missing sizes give 0. Only the exact text "yes" makes a size
    // relative: 64 then gives 6 - 8 = -2. Types other than image ignore format and size, and the
    // boolean gui changes guiType for type 4 but not for type 0.
    const Case cases[] = {
        {"<output/>", 5, 0, 0, 0, 0, 0},
        {"<output width=\"1000\" height=\"1\"/>", 5, 0, 9, 0, 0, 0},
        {"<output width=\"2\" height=\"3\" format=\"4x\"/>", 5, 4, 1, 1, 0, 0},
        {"<output dynamicSize=\"yes\" width=\"256\" height=\"64\"/>", 5, 0, 0, -2, 0, 1},
        {"<output dynamicSize=\"Yes\" width=\"256\"/>", 5, 0, 8, 0, 0, 0},
        {"<output type=\"0\" format=\"12\" width=\"512\"/>", 0, -1, 1, 1, 2, 0},
        {"<output type=\"8\"/>", 8, -1, 1, 1, 1, 0},
        {"<output type=\"4\"><outputgui typegui=\"boolean\"/></output>", 4, -1, 1, 1, 3, 0},
        {"<output type=\"0\"><outputgui typegui=\"boolean\"/></output>", 0, -1, 1, 1, 2, 0},
        {"<output type=\"x\"/>", 5, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Element element(c.xml);
        // The parser fills an existing object, so every case starts from a default-constructed
        // one.
        GraphOutputDesc output;
        EXPECT_TRUE(Details::parseOutputElement(*element, output));
        EXPECT_EQ(output.valueType, c.valueType) << c.xml;
        EXPECT_EQ(output.pixelFormat, c.pixelFormat) << c.xml;
        EXPECT_EQ(output.width, c.width) << c.xml;
        EXPECT_EQ(output.height, c.height) << c.xml;
        EXPECT_EQ(output.guiType, c.guiType) << c.xml;
        EXPECT_EQ(output.relativeSize, c.relative) << c.xml;
    }
}

TEST(OutputElement, LabelComesOnlyFromTheGui)
{
    Element element("<output uid=\"7\" identifier=\"id\" mipmaps=\"4\"/>");
    GraphOutputDesc output;
    Details::parseOutputElement(*element, output);
    EXPECT_EQ(output.identifier, "id");
    // The identifier is not used as a fallback here. Inputs differ: the image input test below
    // expects the label "map" from the identifier when there is no gui element.
    EXPECT_TRUE(output.label.empty());
    EXPECT_EQ(output.mipmapCount, 4u);
    EXPECT_TRUE(output.channels.empty());
}

// A graph with image outputs 3 and 7, indexed.
PackageGraphDesc graphWithOutputs()
{
    PackageGraphDesc graph;
    graph.outputs.emplace_back().uid = 3;
    graph.outputs.emplace_back().uid = 7;
    // Runs after both uids are assigned, so that the altered-output lists of parsed inputs can be
    // resolved against 3 and 7.
    graph.indexOutputs();
    return graph;
}

struct ParsedInput {
    // Declared before input because parsing writes the back links into this graph, and the tests
    // read both sides afterwards.
    PackageGraphDesc graph = graphWithOutputs();
    UniquePtr<InputDescBase> input;

    explicit ParsedInput(const char* xml)
    {
        // The document is destroyed when the constructor ends, so the tests read the parsed input
        // after its XML is gone. The result must not refer to the element.
        Element element(xml);
        // Takes ownership of the returned pointer, which is null for types that cannot be read.
        input.reset(Details::parseInputElement(*element, graph));
    }
};

TEST(InputElement, UnreadableTypesGiveNothingAndLinkNothing)
{
    // Covers the font type, a missing type and numbers outside the expected range. A missing type
    // refuses an input, whereas for an output it means an image.
    for (const char* xml : {"<input uid=\"1\" type=\"7\" alteroutputs=\"3\"/>", "<input uid=\"1\" alteroutputs=\"3\"/>",
                            "<input uid=\"1\" type=\"11\" alteroutputs=\"3\"/>", "<input type=\"-1\"/>"}) {
        ParsedInput parsed(xml);
        EXPECT_EQ(parsed.input, nullptr) << xml;
        // A refused input must not leave its uid behind in output 3, even though its list names
        // that output.
        EXPECT_TRUE(parsed.graph.outputs[0].alteringInputs.empty()) << xml;
    }
}

TEST(InputElement, AlteredOutputsKeepDuplicatesAndDropUnknownUids)
{
    ParsedInput parsed("<input uid=\"40\" type=\"0\" alteroutputs=\"7,3,7,99,\"/>");
    ASSERT_NE(parsed.input, nullptr);
    // Sorting puts the two 7s side by side without merging them, and the back links of output 7
    // repeat the uid 40 to match.
    EXPECT_EQ(uids(parsed.input->alteredOutputs), (std::vector<std::uint32_t>{3, 7, 7}));
    EXPECT_EQ(uids(parsed.graph.outputs[1].alteringInputs), (std::vector<std::uint32_t>{40, 40}));
    EXPECT_EQ(uids(parsed.graph.outputs[0].alteringInputs), (std::vector<std::uint32_t>{40}));
}

TEST(InputElement, EmptyAlteredOutputPiecesReadAsUidZeroOnlyBeforeAComma)
{
    PackageGraphDesc graph;
    // An output with uid 0 makes the empty pieces visible; in a graph without one they would be
    // dropped as unknown uids.
    graph.outputs.emplace_back().uid = 0;
    graph.outputs.emplace_back().uid = 3;
    graph.indexOutputs();
    // The list splits into an empty piece, 3 and another empty piece, each followed by a comma,
    // and nothing after the last comma. Both empty pieces read as 0, which gives 0,0,3 once
    // sorted.
    Element element("<input uid=\"40\" type=\"0\" alteroutputs=\",3,,\"/>");
    UniquePtr<InputDescBase> input(Details::parseInputElement(*element, graph));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(uids(input->alteredOutputs), (std::vector<std::uint32_t>{0, 0, 3}));
    EXPECT_EQ(uids(graph.outputs[0].alteringInputs), (std::vector<std::uint32_t>{40, 40}));
}

TEST(InputElement, ImageInputDefaultsAndGuiImage)
{
    {
        // No gui and no default: the colour is all zero, the input counts as colour, and the label
        // falls back to the identifier.
        ParsedInput parsed("<input identifier=\"map\" uid=\"1\" type=\"5\"/>");
        const auto& image = static_cast<const InputDescImage&>(*parsed.input);
        EXPECT_TRUE(image.isColor());
        EXPECT_FALSE(image.isFloat());
        EXPECT_EQ(image.defaultColor, (Vector4<float>{}));
        EXPECT_FALSE(image.showAsPin);
        EXPECT_EQ(image.widget, 0);
        EXPECT_EQ(image.label, "map");
    }
    {
        // A single default number spreads over the three colour components and sets alpha to 1.
        // The image gui without a colortype makes the input non-colour, and the float format is
        // reported separately.
        ParsedInput parsed("<input uid=\"1\" type=\"5\" default=\"0.5\"><inputgui><guiimage format=\"float\">"
                           "<channels><channel names=\"height\"/></channels></guiimage></inputgui></input>");
        const auto& image = static_cast<const InputDescImage&>(*parsed.input);
        EXPECT_FALSE(image.isColor());
        EXPECT_TRUE(image.isFloat());
        EXPECT_EQ(image.defaultColor, (Vector4<float>{0.5f, 0.5f, 0.5f, 1.f}));
        EXPECT_TRUE(image.showAsPin); // an image gui without "showas" shows as a pin
        EXPECT_TRUE(image.label.empty());
        EXPECT_EQ(std::vector<std::int32_t>(image.channelUsageCodes.begin(), image.channelUsageCodes.end()),
                  (std::vector<std::int32_t>{10}));
    }
    {
        // With three numbers nothing is spread and alpha stays 0, unlike the single-number case
        // above.
        ParsedInput parsed("<input uid=\"1\" type=\"5\" default=\"1,0,0\"><inputgui>"
                           "<channels><channel names=\"normal\"/></channels>"
                           "<guiimage colortype=\"color\"><channels><channel names=\"height\"/></channels></guiimage>"
                           "</inputgui></input>");
        const auto& image = static_cast<const InputDescImage&>(*parsed.input);
        EXPECT_TRUE(image.isColor());
        EXPECT_EQ(image.defaultColor, (Vector4<float>{1.f, 0.f, 0.f, 0.f}));
        ASSERT_EQ(image.channelUsageCodes.size(), 1u); // the gui's own channels win
        // 8 is the code for "normal" from the outer list; "height" inside guiimage would have
        // given 10.
        EXPECT_EQ(image.channelUsageCodes[0], 8);
    }
}

TEST(InputElement, GuiFlagsWidgetAndSpotColour)
{
    struct Case {
        const char* xml;
        bool showAsPin;
        std::int32_t widget;
        // Null means the spot text is not checked. The image row needs this, since its descriptor
        // must not be cast to the numerical base.
        const char* spot;
    };
    // Both showas and widget are matched case-sensitively, so "Pin" and "Slider" have no effect.
    // The spot text is kept only when the color widget is used, and not for the integer type 9. It
    // is read from the input element: the same attribute on inputgui is ignored.
    const Case cases[] = {
        {"<input uid=\"1\" type=\"0\"><inputgui/></input>", false, 0, nullptr},
        {"<input uid=\"1\" type=\"5\"><inputgui showas=\"Pin\"/></input>", false, 0, nullptr},
        {"<input uid=\"1\" type=\"0\"><inputgui showas=\"pin\" widget=\"slider\"/></input>", true, 1, nullptr},
        {"<input uid=\"1\" type=\"0\"><inputgui widget=\"Slider\"/></input>", false, 0, nullptr},
        {"<input uid=\"1\" type=\"2\" spotcolorinfo=\"s\"><inputgui widget=\"color\"/></input>", false, 3, "s"},
        {"<input uid=\"1\" type=\"3\"><inputgui widget=\"color\" spotcolorinfo=\"g\"/></input>", false, 3, ""},
        {"<input uid=\"1\" type=\"9\" spotcolorinfo=\"s\"><inputgui widget=\"color\"/></input>", false, 3, ""},
        {"<input uid=\"1\" type=\"2\" spotcolorinfo=\"s\"><inputgui widget=\"slider\"/></input>", false, 1, ""},
    };
    for (const Case& c : cases) {
        ParsedInput parsed(c.xml);
        ASSERT_NE(parsed.input, nullptr) << c.xml;
        EXPECT_EQ(parsed.input->showAsPin, c.showAsPin) << c.xml;
        EXPECT_EQ(parsed.input->widget, c.widget) << c.xml;
        if (c.spot != nullptr) {
            // The cast to the shared numerical base reaches the field without naming the value
            // type, which varies between rows.
            EXPECT_EQ(static_cast<const InputDescNumericalBase&>(*parsed.input).spotColorInfo, c.spot) << c.xml;
        }
    }
}

TEST(InputElement, IdentifierFlagUidAndXmp)
{
    // The leading dollar sign sets the flag, and the metadata element is kept as text even though
    // it has no content.
    ParsedInput dollar("<input identifier=\"$outputsize\" uid=\"12\" type=\"8\" usertag=\"u\">"
                       "<rdf:RDF xmlns:rdf=\"urn:rdf\"/></input>");
    EXPECT_TRUE(dollar.input->dollarIdentifier);
    EXPECT_EQ(dollar.input->uid, 12u);
    EXPECT_EQ(dollar.input->userTag, "u");
    EXPECT_EQ(dollar.input->valueType, kInteger2);
    EXPECT_FALSE(dollar.input->xmpText.empty());
    // Without a uid attribute the uid reads as 0, and a string input without a default gets empty
    // text.
    ParsedInput plain("<input type=\"6\"/>");
    EXPECT_FALSE(plain.input->dollarIdentifier);
    EXPECT_EQ(plain.input->uid, 0u);
    EXPECT_TRUE(static_cast<const InputDescString&>(*plain.input).defaultText.empty());
}

TEST(NumericalInput, LimitsStepFlagsAndCombo)
{
    {
        // With no gui at all the limits take their defaults: 0 to 1 in steps of 0.01.
        Element element("<input type=\"0\" default=\"0.25\"/>");
        auto desc = Details::parseNumericalInput<float>(*element);
        EXPECT_EQ(desc->defaultValue, 0.25f);
        EXPECT_EQ(desc->minimum, 0.f);
        EXPECT_EQ(desc->maximum, 1.f);
        EXPECT_FLOAT_EQ(desc->step, 0.01f);
        EXPECT_FALSE(desc->clamp);
    }
    {
        // The first child of the gui is the widget element, whatever its name.
        Element element("<input type=\"0\"><inputgui><channels clamp=\"on\"/></inputgui></input>");
        auto desc = Details::parseNumericalInput<float>(*element);
        // Once a widget element exists, its missing attributes read as zero, so the default
        // maximum of 1 no longer applies.
        EXPECT_EQ(desc->maximum, 0.f);
        EXPECT_EQ(desc->minimum, 0.f);
        EXPECT_EQ(desc->step, 0.f);
        EXPECT_TRUE(desc->clamp);
    }
    {
        Element element("<input type=\"9\"><inputgui><slider min=\"-1,-2,-3\" max=\"5\" step=\"2\" clamp=\"On\""
                        " isRandomizable=\"on\" label0=\"a\" label2=\"c\">"
                        "<guicomboboxitem text=\"one\" value=\"1,1,1\"/><guicomboboxitem text=\"none\"/>"
                        "<guicomboboxitem value=\"3\"/></slider></inputgui></input>");
        auto desc = Details::parseNumericalInput<Math::Vector3<int>>(*element);
        EXPECT_EQ(desc->minimum, (Math::Vector3<int>{-1, -2, -3}));
        // A single number fills only the first component here, unlike the image default, where it
        // spreads over the colour.
        EXPECT_EQ(desc->maximum, (Math::Vector3<int>{5, 0, 0}));
        EXPECT_EQ(desc->step, 2.f);
        // Flag values are case-sensitive: "On" leaves clamp off, while the lower-case "on" for
        // isRandomizable is accepted.
        EXPECT_FALSE(desc->clamp);
        EXPECT_TRUE(desc->randomizable);
        EXPECT_EQ(desc->firstLabel, "a");
        EXPECT_TRUE(desc->secondLabel.empty());
        // The missing label1 still takes a slot, which keeps each label at the index of its
        // component.
        ASSERT_EQ(desc->componentLabels.size(), 3u);
        EXPECT_TRUE(desc->componentLabels[1].empty());
        EXPECT_EQ(desc->componentLabels[2], "c");
        // Items lacking a text or a value are kept. A missing value reads as zero, and "3" fills
        // the first component only.
        ASSERT_EQ(desc->comboItems.size(), 3u);
        EXPECT_EQ(desc->comboItems[0].text, "one");
        EXPECT_EQ(desc->comboItems[1].value, (Math::Vector3<int>{}));
        EXPECT_EQ(desc->comboItems[2].value, (Math::Vector3<int>{3, 0, 0}));
    }
}

TEST(ChannelUsage, NamesAliasesAndColourSpaces)
{
    struct Case {
        const char* name;
        std::int32_t code;
        const char* canonical;
    };
    // Names match in any case, and aliases resolve to the code and spelling of the main name.
    // Null, empty text and several names in one string all give 74. internalCount_donotuse has its
    // own code, 75, but no printable name.
    const Case cases[] = {
        {"baseColor", 1, "baseColor"},
        {"BaseColor", 1, "baseColor"},
        {"metalness", 49, "metallic"},
        {"EMISSIONCOLOR", 3, "emissive"},
        {"specularEdgeColor", 16, "specularColor"},
        {"coatOpacity", 25, "coatWeight"},
        {"padding_donotuse", 17, "padding_donotuse"},
        {"internalCount_donotuse", 75, "UNKNOWN"},
        {"baseColor normal", 74, "UNKNOWN"},
        {"", 74, "UNKNOWN"},
        {nullptr, 74, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        const char* label = c.name != nullptr ? c.name : "(null)";
        EXPECT_EQ(Details::channelUsageFromName(c.name), c.code) << label;
        EXPECT_STREQ(Details::canonicalUsageName(c.name), c.canonical) << label;
    }
    // Codes on either side of the named range give "UNKNOWN" and are not used as an index into the
    // table.
    EXPECT_STREQ(Details::usageName(-1), "UNKNOWN");
    EXPECT_STREQ(Details::usageName(75), "UNKNOWN");
    EXPECT_STREQ(Details::usageName(73), "tangent");
    // Every alias row names a valid code, and rows 0 to 77 hold every usage name.
    const Details::UsageAlias* aliases = Details::usageAliasTable();
    for (std::int32_t code = 0; code < Details::kUsageNameCount; ++code) {
        bool listed = false;
        for (std::int32_t row = 0; row < 78; ++row) {
            // Both the code and the exact spelling must match in one row, so an alias that merely
            // shares the code does not count as listing the name.
            listed = listed || (aliases[row].usage == code &&
                                std::string(aliases[row].name) == Details::usageNameTable()[code]);
        }
        EXPECT_TRUE(listed) << code;
    }
    // Pins an alias by its row number, so inserting or reordering rows before it breaks this
    // check.
    EXPECT_STREQ(aliases[91].name, "emissionColor");
    EXPECT_STREQ(Details::colorSpaceNames()[5], "NormalXYZLeft");
}

TEST(ChannelUsage, DefaultColourSpaces)
{
    struct Case {
        std::int32_t usage, plain, linear;
    };
    // Each row gives the result without and with the linear flag. Usage 8, "normal", gives 5
    // either way, which is the index of NormalXYZLeft checked above. Usage 10, "height", moves
    // from 3 to 2, and 74, the code for unrecognised names, stays at 2.
    const Case cases[] = {{0, 1, 0}, {27, 1, 0}, {8, 5, 5}, {31, 5, 5}, {10, 3, 2}, {13, 3, 2}, {16, 2, 2}, {74, 2, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(Details::defaultColorSpace(c.usage, false), c.plain) << c.usage;
        EXPECT_EQ(Details::defaultColorSpace(c.usage, true), c.linear) << c.usage;
    }
}

} // namespace
} // namespace Korvane
