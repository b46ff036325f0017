/*
 * Runs small XML texts through TinyXML and checks the helpers that read attributes and integers,
 * gather several attributes at once, print embedded metadata and escape markup. rootOf returns a
 * reference into a document the calling test owns, so that document has to stay in scope while the
 * element is used. A failed read must leave its target alone, which is why targets start as "keep"
 * or 5.
 */
#include "framework/model/xml_helpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace Korvane::Details {
namespace {

// Parses `text` and returns its root element (the document lives in the test).
const TiXmlElement& rootOf(TiXmlDocument& document, const char* text)
{
    document.Parse(text);
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns a
    // reference.
    EXPECT_FALSE(document.Error()) << document.ErrorDesc();
    return *document.RootElement();
}

TEST(XmlHelpers, ReadAttributeStoresPresentTextAndKeepsTheTargetOtherwise)
{
    TiXmlDocument document;
    const TiXmlElement& element = rootOf(document, R"(<a empty="" label="Base"/>)");
    Text out = "keep";
    readAttribute(out, element, "empty");
    EXPECT_EQ(out, "");
    out = "keep";
    readAttribute(out, element, "absent");
    EXPECT_EQ(out, "keep");
    std::string plain = "keep";
    readAttribute(plain, element, "label");
    EXPECT_EQ(plain, "Base");
}

TEST(XmlHelpers, QueryIntAttributeReadsTheLeadingInteger)
{
    TiXmlDocument document;
    // The blank is skipped and reading stops at the x, which gives -12. The other attributes have
    // no leading integer, so the 5 set beforehand must survive.
    const TiXmlElement& element = rootOf(document, R"(<a n=" -12x" bad="x1" empty=""/>)");
    struct Case {
        const char* name;
        bool read;
        int value;
    } cases[] = {{"n", true, -12}, {"bad", false, 5}, {"empty", false, 5}, {"absent", false, 5}};
    for (const Case& c : cases) {
        int value = 5;
        EXPECT_EQ(queryIntAttribute(element, c.name, value), c.read) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(XmlHelpers, ReadLeadingIntReadsWhatPercentDReads)
{
    struct Case {
        const char* text;
        bool read;
        int value; // when read
    } cases[] = {
        {"42", true, 42},
        {" \t\n\v\f\r-12x", true, -12},
        {"+7", true, 7},
        {"-0", true, 0},
        {"000000000012", true, 12},
        {"999999999", true, 999999999},
        {"1234567890", true, 1234567890},
        {"-2147483648", true, INT_MIN},
        {"12.9", true, 12},
        {"1e3", true, 1},
        {"", false, 0},
        {"   ", false, 0},
        {"x1", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {".5", false, 0},
    };
    for (const Case& c : cases) {
        int value = 5;
        EXPECT_EQ(readLeadingInt(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : 5) << c.text;
    }
    // Numbers beyond an int: whatever "%d" makes of them.
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999", "4294967297"}) {
        // C leaves the result of %d undefined when the number does not fit an int, so the expected
        // value is taken from the running library instead of being written down. Such a number
        // still counts as read.
        int expected = 0;
        ASSERT_EQ(std::sscanf(text, "%d", &expected), 1) << text;
        int value = 5;
        EXPECT_TRUE(readLeadingInt(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    int untouched = 5;
    EXPECT_FALSE(readLeadingInt(nullptr, untouched));
    EXPECT_EQ(untouched, 5);
}

TEST(XmlHelpers, AttributeValuesGiveWhatEachLookupByNameGives)
{
    TiXmlDocument document;
    const TiXmlElement& element = rootOf(document,
        R"(<a label0="zero" label="plain" empty="" nul="ab&#0;cd" value="&lt;1&gt;" x="1"/>)");
    // Results follow the order of this list and not that of the attributes in the element. The
    // names lab, label, label0 and label1 share prefixes, so a match on part of a name would show
    // up.
    static constexpr std::string_view kNames[] = {"label", "label0", "label1", "empty", "nul", "value", "lab", "x"};
    const AttributeValues values(element, kNames);
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        // A string_view promises no terminating NUL, which the lookup by name needs.
        const std::string name(kNames[k]);
        const char* byName = element.Attribute(name.c_str());
        if (byName == nullptr) {
            EXPECT_EQ(values[k], nullptr) << name;
        } else {
            ASSERT_NE(values[k], nullptr) << name;
            EXPECT_STREQ(values[k], byName) << name;
        }
    }
    EXPECT_STREQ(values[0], "plain");
    EXPECT_STREQ(values[1], "zero");
    EXPECT_EQ(values[2], nullptr);
    EXPECT_STREQ(values[3], "");
    EXPECT_STREQ(values[4], "ab"); // the text stops at a NUL character, as a lookup's does
    EXPECT_STREQ(values[5], "<1>");
    EXPECT_EQ(values[6], nullptr);

    TiXmlDocument bare;
    static constexpr std::string_view kOne[] = {"label"};
    EXPECT_EQ(AttributeValues(rootOf(bare, "<a/>"), kOne)[0], nullptr);
}

TEST(XmlHelpers, ExtractXmpPrintsTheFirstRdfBlock)
{
    TiXmlDocument document;
    const TiXmlElement& element = rootOf(document,
        R"(<graph><x/><rdf:RDF a="1"><rdf:Description><dc:title>T &amp; U</dc:title></rdf:Description></rdf:RDF><rdf:RDF b="2"/></graph>)");
    // The element before the block and the second block are left out. The ampersand, decoded while
    // parsing, is escaped again on printing.
    EXPECT_EQ(extractXmp(element),
        "<rdf:RDF a=\"1\">\n"
        "    <rdf:Description>\n"
        "        <dc:title>T &amp; U</dc:title>\n"
        "    </rdf:Description>\n"
        "</rdf:RDF>\n");

    TiXmlDocument bare;
    // Sharing the rdf prefix is not enough to match, and no match gives an empty text.
    EXPECT_EQ(extractXmp(rootOf(bare, "<graph><rdf:other/></graph>")), "");
}

TEST(XmlHelpers, XmlEscapeEncodesMarkupCharacters)
{
    EXPECT_EQ(xmlEscape("1 < 2"), "1 &lt; 2");
    // The ampersands that the replacements bring in must not be escaped again: > becomes &gt; and
    // not &amp;gt;.
    EXPECT_EQ(xmlEscape(R"(a&b>"c'd)"), "a&amp;b&gt;&quot;c&apos;d");
    EXPECT_EQ(xmlEscape("plain"), "plain");
}

} // namespace
} // namespace Korvane::Details
