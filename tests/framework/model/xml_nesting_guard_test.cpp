// The nesting bound that keeps deeply nested outside XML away from the
// recursive parser.
#include "framework/model/xml_nesting_guard.h"

#include "framework/model/package_desc.h"
#include "framework/model/preset_xml.h"

#include <gtest/gtest.h>
#include <string>

namespace Korvane {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "")
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "<e a=\"1\">";
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "</e>";
    }
    return text;
}

TEST(XmlNestingGuard, CountsOnlyOpenStartTags)
{
    struct Case {
        std::string text;
        std::size_t limit;
        bool within;
    };
    const Case cases[] = {
        {nested(3), 3, true},
        {nested(4), 3, false},
        {"<a><b/><c/><d/><e/></a>", 1, true},
        {"<a><b x=\"/\" y='>'/></a>", 1, true},
        {"<a><b x=\"<c><d>\"></b></a>", 2, true},
        {"<a><!-- <b><c> --><![CDATA[<b><c>]]><?pi <b>?><!DOCTYPE a></a>", 1, true},
        {"<a><b></b><b></b><b></b></a>", 2, true},
        {"<a x=y\"<b><c>\"><d>", 2, false}, // no quote mode without '='
        {"</a></a></a><b><c>", 1, false},   // stray end tags do not lower the count below 0
        {"x < 1 > y < 2 >", 1, false},       // anything that could start a tag counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Details::xmlNestingWithin(c.text.c_str(), c.limit), c.within) << c.text;
    }
    EXPECT_TRUE(Details::xmlNestingWithin(nullptr));
}

TEST(XmlNestingGuard, ReadersRefuseDeepNestingWithoutRecursing)
{
    const std::string deep = nested(200000);
    PackageDesc package;
    EXPECT_FALSE(package.parseXml(("<qntdescription asmuid=\"1\"><graphs>" + deep + "</graphs></qntdescription>").c_str()));
    PresetRecord preset;
    EXPECT_FALSE(readPresetXml(preset, ("<qntpreset>" + deep + "</qntpreset>").c_str()));
    Vector<PresetRecord> presets;
    EXPECT_FALSE(readPresetListXml(presets, ("<qntpresets><qntpreset/>" + deep + "</qntpresets>").c_str()));

    // Within the bound, nesting is read as usual.
    const std::string xmp = "<rdf:RDF>" + nested(Details::kMaxXmlNesting - 4) + "</rdf:RDF>";
    EXPECT_TRUE(package.parseXml(("<qntdescription asmuid=\"1\"><graphs/>" + xmp + "</qntdescription>").c_str()));
    EXPECT_FALSE(package.xmpText().empty());
}

} // namespace
} // namespace Korvane
