/*
 * Builds an XML tree by value and renders it to text. The setters return the element itself so
 * that calls can be chained, and each parent owns its children. Rendering recurses from the root,
 * one indent level deeper per generation. Stored strings stay raw: attribute values and text are
 * encoded only on output, while element and attribute names are written as given.
 */
#include "tests/kit/xml_element.h"

namespace TestKit {

XmlElement::XmlElement(std::string name) : name_(std::move(name)) {}

XmlElement& XmlElement::attribute(const std::string& name, const std::string& value)
{
    attributes_.emplace_back(name, value);
    return *this;
}

XmlElement& XmlElement::attribute(const std::string& name, std::int64_t value)
{
    // The std::string argument selects the string overload, so this does not call itself.
    return attribute(name, std::to_string(value));
}

XmlElement& XmlElement::child(XmlElement element)
{
    children_.push_back(std::move(element));
    return *this;
}

XmlElement& XmlElement::text(const std::string& text)
{
    text_ = text;
    return *this;
}

std::string encodeXmlEntities(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Each input character is looked at once, so the ampersands written here are not encoded
        // again. Passing already encoded text through a second time would encode them.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string XmlElement::toString(int depth) const
{
    // depth must not be negative, as the cast would turn it into a huge count.
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    std::string out = indent + "<" + name_;
    for (const auto& [name, value] : attributes_) {
        out += " " + name + "=\"" + encodeXmlEntities(value) + "\"";
    }
    if (children_.empty() && text_.empty()) {
        return out + "/>\n";
    }
    out += ">";
    if (!children_.empty()) {
        out += "\n";
        for (const XmlElement& child : children_) {
            out += child.toString(depth + 1);
        }
        out += indent;
    }
    // Text comes after the children, on the line of the closing tag; without children the whole
    // element stays on one line.
    out += encodeXmlEntities(text_);
    return out + "</" + name_ + ">\n";
}

std::string descriptionXml(std::uint32_t asmuid, const std::vector<XmlElement>& graphs)
{
    XmlElement list("graphs");
    list.attribute("count", static_cast<std::int64_t>(graphs.size()));
    for (const XmlElement& graph : graphs) {
        list.child(graph);
    }
    XmlElement root("qntdescription");
    root.attribute("asmuid", static_cast<std::int64_t>(asmuid)).child(std::move(list));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root.toString();
}

} // namespace TestKit
