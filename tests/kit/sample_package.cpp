/*
 * Assembles the sample archive in memory from two descriptions of the same graphs: XML elements
 * for the description, and binary engine nodes for the assembly. The two halves meet only through
 * the shared constants for uids, sizes, formats and defaults, so a change to a graph usually has
 * to be made in both. Small element helpers feed tilesGraph() and paintGraph(), whose results
 * descriptionXml() joins; the function graph builders supply the node contents that assembly()
 * wires to outputs. packageBytes() comes last and packs both halves with two icons encoded here by
 * hand.
 */
#include "tests/kit/sample_package.h"

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/kit/xml_element.h"

#include <string_view>
#include <vector>

namespace TestKit::SamplePackage {

namespace {

using Op = FunctionNodeOp;
using Type = FunctionValueType;

// Pixel format of the image outputs, written into the description and passed to imageOutput() in
// assembly(). Bitmap sources are numbered differently, so the two constants cannot stand in for
// each other although both mean four 8-bit channels.
constexpr std::uint32_t kRgba8 = 0;
// Bitmap source format of red, green, blue, alpha bytes.
constexpr std::uint32_t kRgba8Source = 3;
// Type of the value outputs, used by both the description and the assembly.
constexpr std::uint32_t kFloatValue = 0;

// Trims the six decimals of std::to_string but keeps one digit after the point: 0.75 goes from
// "0.750000" to "0.75", and 1 becomes "1.0".
std::string text(float value)
{
    std::string out = std::to_string(value);
    while (out.size() > 1 && out.back() == '0' && out[out.size() - 2] != '.') {
        out.pop_back();
    }
    return out;
}

// Joins the components with commas, the form vector defaults take: {0.25, 0.5} gives "0.25,0.5".
template <std::size_t N> std::string text(const std::array<float, N>& values)
{
    std::string out;
    for (float v : values) {
        out += (out.empty() ? "" : ",") + text(v);
    }
    return out;
}

// Takes the size as a power of two, so exponent 6 writes a width and height of 64. The assembly's
// node gets the same exponent constant, which keeps the declared and rendered sizes equal.
XmlElement imageOutput(std::uint32_t uid, const char* identifier, std::uint32_t exponent, const char* label,
                       const char* usage, const char* colorSpace)
{
    XmlElement channel("channel");
    channel.attribute("names", usage).attribute("colorspace", colorSpace);
    XmlElement gui("outputgui");
    gui.attribute("label", label).child(XmlElement("channels").child(std::move(channel)));
    XmlElement output("output");
    output.attribute("uid", uid)
        .attribute("identifier", identifier)
        .attribute("format", kRgba8)
        .attribute("width", std::int64_t{1} << exponent)
        .attribute("height", std::int64_t{1} << exponent)
        .child(std::move(gui));
    return output;
}

// Carries a type where an image output has a format, width and height.
XmlElement valueOutput(std::uint32_t uid, const char* identifier, const char* label)
{
    XmlElement output("output");
    output.attribute("uid", uid)
        .attribute("identifier", identifier)
        .attribute("type", kFloatValue)
        .child(XmlElement("outputgui").attribute("label", label));
    return output;
}

// An input element; `widget` names the gui's widget element and kind (none
// without a gui).
XmlElement input(std::uint32_t uid, const char* identifier, std::uint32_t type, const std::string& defaultText,
                 const std::string& alters, const char* label = nullptr, const char* widget = nullptr,
                 XmlElement widgetElement = XmlElement("guiwidget"))
{
    // Type numbers used here: 0 to 3 are floats of one to four components, 4 is an integer, 5 an
    // image, 6 a string and 8 an integer pair.
    XmlElement element("input");
    element.attribute("uid", uid).attribute("identifier", identifier).attribute("type", type);
    // An empty text leaves the attribute out altogether, as for the image inputs, which have no
    // default to state.
    if (!defaultText.empty()) {
        element.attribute("default", defaultText);
    }
    // Inputs that no node reads, such as "grout" or "mask", pass an empty list and so declare no
    // altered outputs.
    if (!alters.empty()) {
        element.attribute("alteroutputs", alters);
    }
    // The label is used only together with a widget; "caption" has neither and gets no gui
    // element.
    if (widget != nullptr) {
        XmlElement gui("inputgui");
        gui.attribute("label", label).attribute("widget", widget).child(std::move(widgetElement));
        element.child(std::move(gui));
    }
    return element;
}

// The bounds are texts rather than numbers so that a vector widget can pass one bound per
// component, such as "0,0" and "1,1" for "offset".
XmlElement range(const char* name, const std::string& min, const std::string& max)
{
    XmlElement element(name);
    element.attribute("min", min).attribute("max", max).attribute("clamp", "on");
    return element;
}

// Numbers the items from 0 in list order, so reordering them changes what a stored default means.
// For "pattern" the values are Square 0, Brick 1 and Hexagon 2, and its default "1" selects Brick.
XmlElement choices(const char* name, std::initializer_list<const char*> items)
{
    XmlElement element(name);
    std::int64_t value = 0;
    for (const char* item : items) {
        element.child(XmlElement("guicomboboxitem").attribute("text", item).attribute("value", value++));
    }
    return element;
}

// Repeats the input's identifier, uid and type next to the value, so these must follow any change
// to the input element itself. The value uses the same comma-separated text as a default.
XmlElement presetInput(const char* identifier, std::uint32_t uid, std::uint32_t type, const std::string& value)
{
    XmlElement element("presetinput");
    element.attribute("identifier", identifier).attribute("uid", uid).attribute("type", type).attribute("value", value);
    return element;
}

// Takes the list by value so its elements can be moved into the parent; the count is read before
// that and always matches the children.
XmlElement presets(std::vector<XmlElement> list)
{
    XmlElement element("qntpresets");
    element.attribute("formatversion", "1.1").attribute("count", static_cast<std::int64_t>(list.size()));
    for (XmlElement& preset : list) {
        element.child(std::move(preset));
    }
    return element;
}

// Builds the package address from the graph name. Callers pass the graph's label for it, so
// kTilesLabel and kPaintLabel must stay equal to the last part of the "pkgurl" literals in
// tilesGraph() and paintGraph().
XmlElement preset(const char* graph, const char* label, std::vector<XmlElement> inputs)
{
    XmlElement element("qntpreset");
    element.attribute("pkgurl", std::string("pkg://sample/") + graph).attribute("label", label);
    for (XmlElement& input : inputs) {
        element.child(std::move(input));
    }
    return element;
}

// Gives the "alteroutputs" form: {100, 102, 103} becomes "100,102,103".
std::string uidList(std::initializer_list<std::uint32_t> uids)
{
    std::string out;
    for (std::uint32_t uid : uids) {
        out += (out.empty() ? "" : ",") + std::to_string(uid);
    }
    return out;
}

// The description derives output uids by counting up from the base colour, while assembly() uses
// the named constants. A gap in the numbering would make the two disagree, so it stops the build
// here.
static_assert(kTilesNormal == kTilesBaseColor + 1 && kTilesRoughness == kTilesBaseColor + 2 &&
              kTilesData == kTilesBaseColor + 3);
static_assert(kPaintNormal == kPaintBaseColor + 1 && kPaintRoughness == kPaintBaseColor + 2 &&
              kPaintData == kPaintBaseColor + 3);

// The four outputs of a graph, uids `first` to `first` + 3: base colour,
// normal and roughness images of those size exponents, and a float value.
XmlElement materialOutputs(std::uint32_t first, std::uint32_t baseExponent, std::uint32_t normalExponent,
                           std::uint32_t roughnessExponent)
{
    XmlElement outputs("outputs");
    outputs.attribute("count", 4)
        .child(imageOutput(first, "basecolor", baseExponent, "Base Color", "baseColor", "sRGB"))
        .child(imageOutput(first + 1, "normal", normalExponent, "Normal", "normal", "NormalXYZRight"))
        .child(imageOutput(first + 2, "roughness", roughnessExponent, "Roughness", "roughness", "Linear"))
        .child(valueOutput(first + 3, "data", "Data"));
    return outputs;
}

// An inputs element starting with "$outputsize" and "$randomseed", which
// alter all four outputs from `firstOutput` on.
XmlElement inputsWithSpecials(std::int64_t count, std::uint32_t outputSize, std::uint32_t seed, std::uint32_t firstOutput)
{
    const std::string all = uidList({firstOutput, firstOutput + 1, firstOutput + 2, firstOutput + 3});
    XmlElement inputs("inputs");
    // The count is stated by the caller, not taken from the children, and must include the two
    // inputs added here: Tiles passes 10 for these two and eight of its own.
    inputs.attribute("count", count)
        .child(input(outputSize, "$outputsize", 8, "9,9", all))
        .child(input(seed, "$randomseed", 4, "0", all, "Random Seed", "slider", range("guislider", "0", "10000")));
    return inputs;
}

// The altered outputs listed here mirror what the function graphs read. Brightness appears in the
// pixel program, the roughness function and the data function, hence three uids; rotation, tint
// and offset appear in the pixel program alone. When a function starts or stops reading an input,
// its list has to change too.
XmlElement tilesGraph()
{
    XmlElement outputs =
        materialOutputs(kTilesBaseColor, kTilesBaseColorExponent, kTilesNormalExponent, kTilesRoughnessExponent);
    XmlElement inputs = inputsWithSpecials(10, kTilesOutputSize, kTilesSeed, kTilesBaseColor);
    inputs.child(input(kBrightness, "brightness", 0, text(kBrightnessDefault),
                     uidList({kTilesBaseColor, kTilesRoughness, kTilesData}), "Brightness", "slider",
                     range("guislider", "0", "1")))
        .child(input(kRotation, "rotation", 0, text(kRotationDefault), uidList({kTilesBaseColor}), "Rotation", "angle",
                     range("guiangle", "0", "1")))
        .child(input(kTint, "tint", 2, text(kTintDefault), uidList({kTilesBaseColor}), "Tint", "color",
                     XmlElement("guicolor")))
        .child(input(kGrout, "grout", 4, "1", "", "Grout", "togglebutton", XmlElement("guitogglebutton")))
        .child(input(kPattern, "pattern", 4, "1", "", "Pattern", "enumbuttons",
                     choices("guienumbuttons", {"Square", "Brick", "Hexagon"})))
        .child(input(kQuality, "quality", 4, "0", "", "Quality", "combobox",
                     choices("guicombobox", {"Draft", "Final"})))
        .child(input(kMask, "mask", 5, "", "", "Mask", "image", XmlElement("guiimage").attribute("colortype", "gray")))
        .child(input(kOffset, "offset", 1, text(kOffsetDefault), uidList({kTilesBaseColor}), "Offset", "position",
                     range("guiposition", "0,0", "1,1")));
    XmlElement graph("graph");
    graph.attribute("pkgurl", "pkg://sample/Tiles")
        .attribute("label", kTilesLabel)
        .attribute("category", "Samples")
        .attribute("icon", "tiles.png")
        .attribute("physicalSize", "100,100,0")
        .child(std::move(outputs))
        .child(std::move(inputs))
        .child(presets({preset(kTilesLabel, "Dusk",
                               {presetInput("brightness", kBrightness, 0, "0.4"),
                                presetInput("tint", kTint, 2, "0.5,0.4,0.6")}),
                        preset(kTilesLabel, "Noon", {presetInput("brightness", kBrightness, 0, "1")})}));
    return graph;
}

// Three inputs drive one output each: colour the base colour, level the data and stencil the
// roughness. The normal output appears only under the two special inputs, as its node takes no
// input.
XmlElement paintGraph()
{
    XmlElement outputs = materialOutputs(kPaintBaseColor, kPaintExponent, kPaintExponent, kPaintExponent);
    XmlElement inputs = inputsWithSpecials(6, kPaintOutputSize, kPaintSeed, kPaintBaseColor);
    inputs.child(input(kColor, "color", 3, text(kColorDefault), uidList({kPaintBaseColor}), "Color", "color",
                     XmlElement("guicolor")))
        .child(input(kLevel, "level", 0, text(kLevelDefault), uidList({kPaintData}), "Level", "slider",
                     range("guislider", "0", "1")))
        .child(input(kCaption, "caption", 6, "paint", ""))
        .child(input(kStencil, "stencil", 5, "", uidList({kPaintRoughness}), "Stencil", "image",
                     XmlElement("guiimage").attribute("colortype", "color")));
    XmlElement graph("graph");
    graph.attribute("pkgurl", "pkg://sample/Paint")
        .attribute("label", kPaintLabel)
        .attribute("category", "Samples")
        .attribute("icon", "paint.png")
        .child(std::move(outputs))
        .child(std::move(inputs))
        .child(presets({preset(kPaintLabel, "Rust", {presetInput("color", kColor, 3, "0.6,0.25,0.1,1")})}));
    return graph;
}

// Computes the CRC that PNG uses, bit by bit and without a table, over the bytes from `from` to
// the end.
std::uint32_t crc32(const Bytes& bytes, std::size_t from)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction yields all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only when a one is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG fields and the zlib checksum store the high byte first, unlike the little-endian putU16 used
// for the deflate block: 16 becomes 00 00 00 10.
void putU32BigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Appends length, type, data and checksum. `type` must have four characters, as exactly four are
// copied.
void pngChunk(Bytes& png, const char* type, const Bytes& data)
{
    putU32BigEndian(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the checksum covers the type and data but the
    // length field counts the data alone. An empty IEND therefore has length 0 and a checksum over
    // its four letters.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putU32BigEndian(png, crc32(png, start));
}

} // namespace

Bytes tilesPixelProgram()
{
    // p = uv + offset; cell = floor(4p); parity = (cell.x + cell.y) mod 2;
    // shade = brightness (sin(6 u + 2 pi rotation) / 4 + 3/4), 0.6 of it on
    // odd cells; colour = (tint shade, 1).
    FunctionGraphWriter g;
    // Example with the defaults at uv (0, 0): p is (0.25, 0.5), the cell (1, 2) and the sum 3, so
    // parity is 1. The wave is sin(0.785) / 4 + 0.75 = 0.927, the shade 0.695, dimmed to 0.417,
    // and the colour about (0.375, 0.25, 0.125, 1).
    const std::uint16_t uv = g.nodeInput(Type::Float2, kCoordinateSlot);
    const std::uint16_t p = g.op(Op::Add, Type::Float2, {uv, g.graphInput(Type::Float2, kOffset)});
    const std::uint16_t cell = g.op(Op::Floor, Type::Float2, {g.op(Op::Mul, Type::Float2, {p, g.vectorConstant({4.0f, 4.0f})})});
    // Braced lists are evaluated left to right, so nested calls add their nodes in the same order
    // with any compiler.
    const std::uint16_t sum = g.op(Op::Add, Type::Float, {g.swizzle(Type::Float, cell, swizzleSelector({0})),
                                                          g.swizzle(Type::Float, cell, swizzleSelector({1}))});
    // The remainder is built as sum - 2 floor(sum / 2), which stays 0 or 1 for negative sums as
    // well.
    const std::uint16_t half = g.op(Op::Floor, Type::Float, {g.op(Op::Mul, Type::Float, {sum, g.floatConstant(0.5f)})});
    const std::uint16_t parity =
        g.op(Op::Sub, Type::Float, {sum, g.op(Op::Mul, Type::Float, {half, g.floatConstant(2.0f)})});
    const std::uint16_t u = g.swizzle(Type::Float, uv, swizzleSelector({0}));
    const std::uint16_t phase =
        g.op(Op::Add, Type::Float, {g.op(Op::Mul, Type::Float, {u, g.floatConstant(6.0f)}),
                                    g.op(Op::Mul, Type::Float, {g.graphInput(Type::Float, kRotation),
                                                                g.floatConstant(6.2831855f)})});
    // Scaling by 1/4 and adding 3/4 keeps the wave between 0.5 and 1, so the shade never drops
    // below half the brightness.
    const std::uint16_t wave = g.op(
        Op::Add, Type::Float,
        {g.op(Op::Mul, Type::Float, {g.op(Op::Sin, Type::Float, {phase}), g.floatConstant(0.25f)}), g.floatConstant(0.75f)});
    const std::uint16_t shade = g.op(Op::Mul, Type::Float, {g.graphInput(Type::Float, kBrightness), wave});
    // Parity is 0 or 1, so comparing with 0.5 separates the cases without an exact float
    // comparison.
    const std::uint16_t chosen =
        g.op(Op::Select, Type::Float, {g.op(Op::Less, Type::Bool, {parity, g.floatConstant(0.5f)}), shade,
                                       g.op(Op::Mul, Type::Float, {shade, g.floatConstant(0.6f)})});
    const std::uint16_t tint = g.graphInput(Type::Float3, kTint);
    const std::uint16_t rgb = g.op(Op::Mul, Type::Float3, {tint, g.op(Op::MakeVector, Type::Float3, {chosen, chosen, chosen})});
    // The returned handle is dropped and bytes() is told of no result node, so this op has to stay
    // the last one added; the shorter functions below end the same way.
    g.op(Op::MakeVector, Type::Float4,
         {g.swizzle(Type::Float, rgb, swizzleSelector({0})), g.swizzle(Type::Float, rgb, swizzleSelector({1})),
          g.swizzle(Type::Float, rgb, swizzleSelector({2})), g.floatConstant(1.0f)});
    return g.bytes();
}

Bytes tilesNormalPixels()
{
    // A bump in the middle: x and y tilt towards the edges, z up.
    constexpr int kSize = 1 << kTilesNormalExponent;
    Bytes pixels;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // With 32 pixels a side, red runs from 80 to 173 and green from 176 down to 83, and
            // both are 128 at the centre. An exponent of 7 would leave the byte range and wrap.
            pixels.push_back(static_cast<std::uint8_t>(128 + (x - kSize / 2) * 3));
            pixels.push_back(static_cast<std::uint8_t>(128 - (y - kSize / 2) * 3));
            // The low five bits of x * y vary blue between 224 and 255, so neighbouring pixels
            // differ: x = 3, y = 5 gives 240.
            pixels.push_back(static_cast<std::uint8_t>(255 - ((x * y) & 31)));
            pixels.push_back(255);
        }
    }
    return pixels;
}

// Brightness 0 to 1 maps to 0.25 to 0.75; the default 0.75 gives 0.625.
Bytes tilesRoughnessFunction()
{
    FunctionGraphWriter g;
    const std::uint16_t scaled =
        g.op(Op::Mul, Type::Float, {g.graphInput(Type::Float, kBrightness), g.floatConstant(0.5f)});
    g.op(Op::Add, Type::Float, {scaled, g.floatConstant(0.25f)});
    return g.bytes();
}

// The result may exceed 1, as it feeds a float value output and not a pixel: the default
// brightness gives 1.5.
Bytes tilesDataFunction()
{
    FunctionGraphWriter g;
    g.op(Op::Mul, Type::Float, {g.graphInput(Type::Float, kBrightness), g.floatConstant(2.0f)});
    return g.bytes();
}

Bytes paintColorFunction()
{
    FunctionGraphWriter g;
    const std::uint16_t colour = g.graphInput(Type::Float4, kColor);
    // Adding zero leaves the colour unchanged and makes an operation, not the bare input, the last
    // node.
    g.op(Op::Add, Type::Float4, {colour, g.vectorConstant({0.0f, 0.0f, 0.0f, 0.0f})});
    return g.bytes();
}

// The default level of 0.5 gives 1.5.
Bytes paintDataFunction() { return EngineGraphWriter::addInputFunction(kLevel, 1.0f); }

// Declares the inputs of both graphs first, then adds nodes and attaches outputs by the node
// numbers the writer returned, so a node must exist before its output.
Bytes assembly()
{
    EngineGraphWriter g(kAssemblyUid);
    // These defaults repeat the ones in the description; the literal ones, such as 9,9 and the
    // integer values, have no shared constant and must be kept equal by hand.
    g.intVectorInput(kTilesOutputSize, {9, 9});
    g.intInput(kTilesSeed, 0);
    g.floatInput(kBrightness, kBrightnessDefault);
    g.floatInput(kRotation, kRotationDefault);
    g.floatVectorInput(kTint, {kTintDefault[0], kTintDefault[1], kTintDefault[2]});
    g.intInput(kGrout, 1);
    g.intInput(kPattern, 1);
    g.intInput(kQuality, 0);
    g.imageInput(kMask);
    g.floatVectorInput(kOffset, {kOffsetDefault[0], kOffsetDefault[1]});
    g.intVectorInput(kPaintOutputSize, {9, 9});
    g.intInput(kPaintSeed, 0);
    g.floatVectorInput(kColor, {kColorDefault[0], kColorDefault[1], kColorDefault[2], kColorDefault[3]});
    g.floatInput(kLevel, kLevelDefault);
    g.stringInput(kCaption);
    g.imageInput(kStencil);

    // Functions with a Float4 result are passed true and those with a Float result false, so the
    // flag has to change along with a function's result type.
    const std::uint32_t pixels =
        g.pixelProgramNode(tilesPixelProgram(), true, kTilesBaseColorExponent, kTilesBaseColorExponent);
    const std::uint32_t normal =
        g.bitmap(true, kRgba8Source, kTilesNormalExponent, kTilesNormalExponent, tilesNormalPixels());
    const std::uint32_t roughness =
        g.uniformFunction(tilesRoughnessFunction(), false, kTilesRoughnessExponent, kTilesRoughnessExponent);
    const std::uint32_t data = g.uniformFunction(tilesDataFunction(), false);
    g.imageOutput(kTilesBaseColor, pixels, kRgba8);
    g.imageOutput(kTilesNormal, normal, kRgba8);
    g.imageOutput(kTilesRoughness, roughness, kRgba8);
    g.valueOutput(kTilesData, data, kFloatValue);

    const std::uint32_t colour = g.uniformFunction(paintColorFunction(), true, kPaintExponent, kPaintExponent);
    const std::uint32_t blank = g.uniform(true, kPaintExponent, kPaintExponent);
    const std::uint32_t stencil = g.inputBitmap(kStencil, true, kPaintExponent, kPaintExponent);
    const std::uint32_t level = g.uniformFunction(paintDataFunction(), false);
    g.imageOutput(kPaintBaseColor, colour, kRgba8);
    g.imageOutput(kPaintNormal, blank, kRgba8);
    g.imageOutput(kPaintRoughness, stencil, kRgba8);
    g.valueOutput(kPaintData, level, kFloatValue);
    return g.build();
}

// The TestKit qualifier is needed: the plain name would find this function, which takes no
// arguments. The uid must be the one given to the writer in assembly(), as it ties the two halves
// together.
std::string descriptionXml() { return TestKit::descriptionXml(kAssemblyUid, {tilesGraph(), paintGraph()}); }

Bytes iconPng(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    constexpr std::uint32_t kSize = 16;
    // Rows of filter byte 0 and RGB pixels, in one stored deflate block.
    Bytes raw;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const bool border = x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
            // The typed zero keeps both branches std::uint8_t; a plain 0 would turn the expression
            // into an int, which the byte list rejects as narrowing.
            raw.insert(raw.end(), {border ? std::uint8_t{0} : red, border ? std::uint8_t{0} : green,
                                   border ? std::uint8_t{0} : blue});
        }
    }
    Bytes zlib = {0x78, 0x01, 0x01};
    // A stored block gives its length and then the complement, low byte first. The 16 rows of 1 +
    // 48 bytes make 784, or 0x0310, with complement 0xFCEF; the 16-bit field limits a larger icon
    // to 65535 raw bytes.
    putU16(zlib, static_cast<std::uint16_t>(raw.size()));
    putU16(zlib, static_cast<std::uint16_t>(~raw.size()));
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    // Adler-32 over the raw bytes only, without the block header. Both sums stay below 65521 and
    // so fit 16 bits each when joined.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putU32BigEndian(zlib, b << 16 | a);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    putU32BigEndian(header, kSize);
    putU32BigEndian(header, kSize);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter choice, no interlace
    // The format requires IHDR first and IEND last.
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", zlib);
    pngChunk(png, "IEND", {});
    return png;
}

Bytes packageBytes()
{
    // The view passed to the writer points into this string, so it has to live until build()
    // returns.
    const std::string xml = descriptionXml();
    return QntarWriter()
        .file("assemblies/content/0000/sample.qntasm", assembly())
        .file("assemblies/content/0000/sample.xml", std::string_view(xml))
        .file("assemblies/content/0000/tiles.png", iconPng(200, 140, 60))
        .file("assemblies/content/0000/paint.png", iconPng(180, 50, 30))
        .build(QntarWriter::Compression::Lzma2);
}

} // namespace TestKit::SamplePackage
