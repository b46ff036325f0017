#include "framework/model/xml_helpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace Korvane::Details {
namespace {

// Parses `text` and returns its root element (the document lives in the test).
const TiXmlElement& rootOf(TiXmlDocument& document, const char* text)
{
    document.Parse(text);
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

TEST(XmlHelpers, ExtractXmpPrintsTheFirstRdfBlock)
{
    TiXmlDocument document;
    const TiXmlElement& element = rootOf(document,
        R"(<graph><x/><rdf:RDF a="1"><rdf:Description><dc:title>T &amp; U</dc:title></rdf:Description></rdf:RDF><rdf:RDF b="2"/></graph>)");
    EXPECT_EQ(extractXmp(element),
        "<rdf:RDF a=\"1\">\n"
        "    <rdf:Description>\n"
        "        <dc:title>T &amp; U</dc:title>\n"
        "    </rdf:Description>\n"
        "</rdf:RDF>\n");

    TiXmlDocument bare;
    EXPECT_EQ(extractXmp(rootOf(bare, "<graph><rdf:other/></graph>")), "");
}

TEST(XmlHelpers, XmlEscapeEncodesMarkupCharacters)
{
    EXPECT_EQ(xmlEscape("1 < 2"), "1 &lt; 2");
    EXPECT_EQ(xmlEscape(R"(a&b>"c'd)"), "a&amp;b&gt;&quot;c&apos;d");
    EXPECT_EQ(xmlEscape("plain"), "plain");
}

} // namespace
} // namespace Korvane::Details
