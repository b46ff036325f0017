// Preset XML: the writer's exact bytes, reading back, and texts that need
// entity encoding in every attribute.
#include "framework/model/preset_xml.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace Korvane {
namespace {

using Setting = PresetRecord::InputSetting;

Setting setting(std::uint32_t uid, const char* identifier, std::int32_t type, const char* value, const char* spot = "")
{
    Setting s;
    s.uid = uid;
    s.identifier = identifier;
    s.valueType = type;
    s.value = value;
    s.spotColorInfo = spot;
    return s;
}

// The two records differ in what they leave empty: the first fills every record field and has a
// spot colour, the second has no package URL and no tags, so optional attributes are seen both
// present and absent.
Vector<PresetRecord> twoPresets()
{
    Vector<PresetRecord> presets(2);
    presets[0].packageUrl = "pkg://wood";
    presets[0].label = "Dark";
    presets[0].userTags = "a b";
    // Set to show that it gets lost: the writer leaves it out, and expectSameRecords wants it
    // empty after reading.
    presets[0].description = "not written";
    presets[0].inputs.push_back(setting(30, "tint", 2, "0.1,0.2,0.3", "spot"));
    presets[0].inputs.push_back(setting(33, "map", 5, "C:/maps/x.png"));
    presets[1].label = "Plain";
    presets[1].inputs.push_back(setting(31, "name", 6, "1 < 2"));
    presets[1].inputs.push_back(setting(34, "count", 4, "7"));
    return presets;
}

std::string written(const Vector<PresetRecord>& presets)
{
    std::ostringstream stream;
    writePresetListXml(stream, presets);
    return stream.str();
}

// Compares every field but the description, which must be empty in what was read even where the
// expected record has one. The ASSERT checks on the sizes keep the indexing within both lists; on
// a mismatch they leave this helper only, and the calling test goes on.
void expectSameRecords(const Vector<PresetRecord>& read, const Vector<PresetRecord>& expected)
{
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t p = 0; p < read.size(); ++p) {
        EXPECT_EQ(read[p].packageUrl, expected[p].packageUrl) << p;
        EXPECT_EQ(read[p].label, expected[p].label) << p;
        EXPECT_EQ(read[p].userTags, expected[p].userTags) << p;
        EXPECT_TRUE(read[p].description.empty()) << p;
        ASSERT_EQ(read[p].inputs.size(), expected[p].inputs.size()) << p;
        for (std::size_t i = 0; i < read[p].inputs.size(); ++i) {
            const Setting& a = read[p].inputs[i];
            const Setting& b = expected[p].inputs[i];
            EXPECT_EQ(a.uid, b.uid);
            EXPECT_EQ(a.identifier, b.identifier);
            EXPECT_EQ(a.valueType, b.valueType);
            EXPECT_EQ(a.value, b.value);
            EXPECT_EQ(a.spotColorInfo, b.spotColorInfo);
        }
    }
}

TEST(PresetXml, ListIsWrittenByteExact)
{
    // An empty package URL is still written as an empty pkgurl, while empty tags and spot colours
    // drop their attribute. Type 5 puts its value under filepath instead of value, and a less-than
    // sign in a text is written as an entity. The blank that ends each opening tag is part of the
    // expected bytes.
    const std::string expected =
        "<qntpresets formatversion=\"1.1\" count=\"2\" >\n"
        " <qntpreset pkgurl=\"pkg://wood\" label=\"Dark\" usertags=\"a b\" >\n"
        "  <presetinput identifier=\"tint\" uid=\"30\" type=\"2\" value=\"0.1,0.2,0.3\" spotcolorinfo=\"spot\" />\n"
        "  <presetinput identifier=\"map\" uid=\"33\" type=\"5\" filepath=\"C:/maps/x.png\" />\n"
        " </qntpreset>\n"
        " <qntpreset pkgurl=\"\" label=\"Plain\" >\n"
        "  <presetinput identifier=\"name\" uid=\"31\" type=\"6\" value=\"1 &lt; 2\" />\n"
        "  <presetinput identifier=\"count\" uid=\"34\" type=\"4\" value=\"7\" />\n"
        " </qntpreset>\n"
        "</qntpresets>\n";
    EXPECT_EQ(written(twoPresets()), expected);
}

TEST(PresetXml, ListReadsBackToEqualRecords)
{
    Vector<PresetRecord> presets = twoPresets();
    Vector<PresetRecord> read;
    ASSERT_TRUE(readPresetListXml(read, written(presets).c_str()));
    expectSameRecords(read, presets);
}

TEST(PresetXml, HostileTextsRoundTrip)
{
    // Besides the characters XML reserves, this holds text that already looks encoded. The
    // ampersand itself must be encoded, or the character reference near the end would read back as
    // the letter A.
    const char* hostile = "a\"b'c<d>e&f&amp;g&#x41;h";
    Vector<PresetRecord> presets(1);
    presets[0].packageUrl = hostile;
    presets[0].label = hostile;
    presets[0].userTags = hostile;
    // The three types send the text through value, filepath and value again; only this first input
    // also carries it as a spot colour.
    presets[0].inputs.push_back(setting(1, hostile, 3, hostile, hostile));
    presets[0].inputs.push_back(setting(2, hostile, 5, hostile));
    presets[0].inputs.push_back(setting(3, hostile, 6, hostile));
    std::string text = written(presets);
    Vector<PresetRecord> read;
    ASSERT_TRUE(readPresetListXml(read, text.c_str())) << text;
    expectSameRecords(read, presets);
}

TEST(PresetXml, SinglePresetReadKeepsRecordAndAppends)
{
    PresetRecord preset;
    preset.label = "kept";
    // Already in the record, so the three inputs read below must land at indices 1 to 3.
    preset.inputs.push_back(setting(9, "old", 0, "1"));
    const char* text = "<qntpreset description=\"About\" usertags=\"t\">"
                       "<presetinput uid=\"4\" identifier=\"x\" value=\"3\" spotcolorinfo=\"s\"/>"
                       "<presetinput uid=\"abc\" type=\"3\" value=\"1,2,3,4\" spotcolorinfo=\"s\"/>"
                       "<presetinput uid=\"5\" type=\"5\" value=\"v\" filepath=\"f\"/></qntpreset>";
    ASSERT_TRUE(readPresetXml(preset, text));
    EXPECT_EQ(preset.label, "kept");
    EXPECT_EQ(preset.description, "About");
    EXPECT_EQ(preset.userTags, "t");
    ASSERT_EQ(preset.inputs.size(), 4u);
    EXPECT_EQ(preset.inputs[1].valueType, Setting::kNoType); // no "type": never applied
    EXPECT_EQ(preset.inputs[1].identifier, "x");
    // The spot colour is dropped for the input without a type but kept for the one of type 3
    // below.
    EXPECT_TRUE(preset.inputs[1].spotColorInfo.empty());
    // A uid that is no number reads as 0 and does not make the reader refuse the preset.
    EXPECT_EQ(preset.inputs[2].uid, 0u);
    EXPECT_EQ(preset.inputs[2].spotColorInfo, "s");
    // Type 5 takes filepath over value when both are given.
    EXPECT_EQ(preset.inputs[3].value, "f");
}

// Each reader accepts its own root element and refuses the other's. A count of 3 does not stand in
// for real preset elements, and an empty list followed by a filled one is refused as well.
TEST(PresetXml, ReadersRefuseWithoutChange)
{
    struct Case {
        const char* text;
        bool single;
        bool list;
    };
    const Case cases[] = {
        {nullptr, false, false},
        {"", false, false},
        {"<qntpreset label=\"x\">", false, false},
        {"<other><qntpreset/></other>", false, false},
        {"<qntpresets count=\"3\"><other/></qntpresets>", false, false},
        {"<qntpresets/><qntpresets><qntpreset/></qntpresets>", false, false},
        {"<qntpreset/>", true, false},
        {"<qntpresets><qntpreset/></qntpresets>", false, true},
    };
    for (const Case& c : cases) {
        const char* label = c.text != nullptr ? c.text : "(null)";
        PresetRecord preset;
        // This label survives even the accepted single preset, since that element has no label
        // attribute.
        preset.label = "unchanged";
        EXPECT_EQ(readPresetXml(preset, c.text), c.single) << label;
        EXPECT_EQ(preset.label, "unchanged") << label;
        // Starts with one record, so an accepted list shows as 2 after its preset is appended, and
        // a refusal as 1.
        Vector<PresetRecord> list(1);
        EXPECT_EQ(readPresetListXml(list, c.text), c.list) << label;
        EXPECT_EQ(list.size(), c.list ? 2u : 1u) << label;
    }
}

} // namespace
} // namespace Korvane
