// A small XML element builder for test fixtures: package descriptions and
// presets. Attributes keep insertion order; values are entity-encoded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TestKit {

class XmlElement {
public:
    explicit XmlElement(std::string name);

    XmlElement& attribute(const std::string& name, const std::string& value);
    XmlElement& attribute(const std::string& name, std::int64_t value);
    XmlElement& child(XmlElement element);
    XmlElement& text(const std::string& text);

    // The element with four blanks of indent per level.
    std::string toString(int depth = 0) const;

private:
    std::string name_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<XmlElement> children_;
    std::string text_;
};

std::string encodeXmlEntities(const std::string& text);

// A description document: the "qntdescription" root with its "asmuid" and
// a "graphs" element holding the given "graph" elements (with their count).
std::string descriptionXml(std::uint32_t asmuid, const std::vector<XmlElement>& graphs);

} // namespace TestKit
