// The nesting bound that keeps deeply nested outside XML away from the
// recursive parser.
#include "framework/model/xml_nesting_guard.h"

#include "framework/model/package_desc.h"
#include "framework/model/preset_xml.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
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

TEST(XmlNestingGuard, QuotesOpenOnlyAfterEqualsAndBlanks)
{
    struct Case {
        const char* text;
        std::size_t limit;
        bool within;
    };
    const Case cases[] = {
        {"<a x = \"<b><c>\"><d>", 2, true},
        {"<a x = \"<b><c>\"><d>", 1, false},
        {"<a x==\"/>\"><b>", 1, false},      // the quoted "/>" ends nothing
        {"<a x=\"1\"/><b x='2'/><c/><d x=y/>", 0, true},
        {"<a x=\"1\"><b x=\"open><c><d>", 2, true}, // an unclosed quote runs to the end
        {"<a x=\"1\"><b x=\"open><c><d>", 1, false},
        {"<><b>", 1, false},
        {"<a>text > more<b/><!-- <c> --><!x><?y?></a>", 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Details::xmlNestingWithin(c.text, c.limit), c.within) << c.text;
    }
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

// Two pages, the second inaccessible: a text copied to the end of the first
// has its terminating NUL as the last readable byte.
class GuardedText {
public:
    GuardedText()
    {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* memory = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
        if (base_ != nullptr && mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedText()
    {
        if (base_ != nullptr) {
            munmap(base_, 2 * page_);
        }
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    bool ready() const { return base_ != nullptr; }
    const char* place(const std::string& text)
    {
        char* at = base_ + page_ - (text.size() + 1);
        std::memcpy(at, text.c_str(), text.size() + 1);
        return at;
    }

private:
    std::size_t page_ = 0;
    char* base_ = nullptr;
};

// Once a declaration or a byte-order mark switches the XML library to UTF-8,
// a lead byte among the last bytes would make it step over the terminator.
TEST(XmlNestingGuard, ReadersStopAtTheEndOfATextCutInsideAUtf8Sequence)
{
    GuardedText guarded;
    ASSERT_TRUE(guarded.ready());
    const std::string descriptions[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><qntdescription asmuid=\"1\"><graphs><graph label=\"ab\xF0",
        "<?xml?><qntdescription asmuid=\"1\"><graphs>text\xE2\x82",
        "\xEF\xBB\xBF<qntdescription asmuid=\"1\">\xF4",
    };
    for (const std::string& text : descriptions) {
        PackageDesc package;
        EXPECT_FALSE(package.parseXml(guarded.place(text))) << text;
    }
    // A text whose sequences all end well before its terminator is parsed
    // where it lies, up to its last byte.
    PackageDesc inPlace;
    EXPECT_TRUE(inPlace.parseXml(guarded.place("<?xml version=\"1.0\" encoding=\"UTF-8\"?><qntdescription "
                                               "asmuid=\"1\" label=\"\xF0\x9F\x98\x80\"><graphs/></qntdescription>")));
    const std::string presets[] = {
        "<?xml version=\"1.0\"?><qntpreset label=\"\xF0\x9F",
        "<?xml?><qntpreset label=\"x\">abc\xE2",
        "\xEF\xBB\xBF<qntpreset><presetinput value=\"\xF4\x80\x80",
    };
    for (const std::string& text : presets) {
        PresetRecord preset;
        EXPECT_FALSE(readPresetXml(preset, guarded.place(text))) << text;
        Vector<PresetRecord> list;
        EXPECT_FALSE(readPresetListXml(list, guarded.place("<?xml?><qntpresets>" + text))) << text;
    }
}

} // namespace
} // namespace Korvane
