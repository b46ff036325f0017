// Package descriptions built from package archives (made by 7zz and by the
// test kit), from stored assembly bytes and text, and by copying; pixel
// formats fitted to the allowed families.
#include "framework/model/package_desc.h"

#include "framework/base/text_conversion.h"
#include "framework/model/archive_contents.h"
#include "framework/model/graph_instance.h"
#include "framework/model/pixel_format_policy.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/linker/package/seven_zip_tool.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first value is a mask in which bit n allows format family n, the second is the mipmap mode.
// 0x60F allows families 0 to 3, 9 and 10, so formats of other families are refitted. 0x7FF allows
// families 0 to 10, under which none of the formats described in these tests changes.
constexpr PixelFormatPolicy kLoadPolicy{0x60F, 0};
constexpr PixelFormatPolicy kRestorePolicy{0x7FF, 0};

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An assembly with output 10 and input 30 whose format version is written over the 16-bit value at
// offset 6, where assemblyFormatVersion() is expected to find it. The default uid 0x1234 is 4660
// in decimal, the asmuid that kTwoGraphs names.
Bytes assemblyOfVersion(std::uint16_t version, std::uint32_t assemblyUid = 0x1234)
{
    Bytes bytes = TestKit::simpleGraph({10}, {30}, assemblyUid);
    TestKit::patchU16(bytes, 6, version);
    return bytes;
}

// Wood names an icon that the 7zz archive supplies, while Stone names one that no test archive
// contains, so its icon bytes must stay empty. Output 11 has type 0 and no format, and so stands
// for a non-image output among the images.
constexpr const char* kTwoGraphs = R"(<qntdescription asmuid="4660">
  <graphs count="2">
    <graph label="Wood" icon="icon.png" graphtype="material">
      <outputs>
        <output uid="10" identifier="basecolor" format="1" mipmaps="2"/>
        <output uid="11" identifier="value" type="0"/>
      </outputs>
      <inputs><input identifier="rough" uid="30" type="0" alteroutputs="10"/></inputs>
    </graph>
    <graph label="Stone" icon="missing.png">
      <outputs><output uid="20" identifier="height" format="92"/></outputs>
    </graph>
  </graphs>
</qntdescription>
)";

// Keys come out in the map's own order, which the expected lists rely on: "icon.PNG" is before
// "icons/a.png" because '.' sorts before 's'.
std::vector<std::u16string> keys(const Map<WideText, PackageDesc::Bytes>& map)
{
    std::vector<std::u16string> result;
    for (const auto& entry : map) {
        result.emplace_back(entry.first.begin(), entry.first.end());
    }
    return result;
}

// Copies into the test's own vector type so that the bytes can be compared with expected values
// directly.
Bytes bytesOf(const PackageDesc::Bytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Missing bytes become a visible marker, so a comparison with real content fails with a readable
// message instead of dereferencing null.
std::string textOf(const Text* text) { return text != nullptr ? std::string(text->begin(), text->end()) : "(null)"; }

// Compares what the description text determines. Icon bytes are left out because a package
// restored from stored bytes and text has none. A failed ASSERT returns from this helper only, so
// the calling test carries on; the size checks come first because the loops index both lists
// together.
void expectSameGraphs(const PackageDesc& a, const PackageDesc& b)
{
    ASSERT_EQ(a.graphDescs().size(), b.graphDescs().size());
    EXPECT_EQ(a.assemblyUid(), b.assemblyUid());
    for (std::size_t g = 0; g < a.graphDescs().size(); ++g) {
        const PackageGraphDesc& x = a.graphDescs()[g];
        const PackageGraphDesc& y = b.graphDescs()[g];
        EXPECT_EQ(x.label, y.label);
        EXPECT_EQ(x.graphType, y.graphType);
        EXPECT_EQ(x.inputs.size(), y.inputs.size());
        ASSERT_EQ(x.outputs.size(), y.outputs.size());
        for (std::size_t o = 0; o < x.outputs.size(); ++o) {
            EXPECT_EQ(x.outputs[o].uid, y.outputs[o].uid);
            EXPECT_EQ(x.outputs[o].pixelFormat, y.outputs[o].pixelFormat);
            EXPECT_EQ(x.outputs[o].formatChanged, y.outputs[o].formatChanged);
        }
    }
}

TEST(PackageDesc, ArchiveFrom7zzGivesGraphsIconsResourcesAndLinkData)
{
    REQUIRE_SEVEN_ZIP();
    SevenZipTool::ScratchFolder folder;
    const Bytes assembly = assemblyOfVersion(7);
    const Bytes icon = {0x89, 'P', 'N', 'G', 1};
    folder.write("assemblies/content/0000/wood.qntasm", assembly);
    folder.write("assemblies/content/0000/wood.xml", toBytes(kTwoGraphs));
    folder.write("assemblies/content/0000/icon.png", icon);
    // Differs from the icon only in the case of its extension, which is enough to make it a
    // resource.
    folder.write("assemblies/content/0000/icon.PNG", {2});
    folder.write("assemblies/content/0000/icons/a.png", {3});
    folder.write("assemblies/content/0000/x.bin", {4, 5});
    // Lies outside assemblies/content, so it must appear among neither the icons nor the
    // resources.
    folder.write("readme.txt", {6});
    const Bytes archive = SevenZipTool::archive(folder, "", "assemblies readme.txt");
    ASSERT_FALSE(archive.empty());

    PackageDesc package(archive.data(), archive.size(), kLoadPolicy);
    ASSERT_EQ(package.graphDescs().size(), 2u);
    EXPECT_EQ(package.xmlText(), kTwoGraphs);
    EXPECT_EQ(package.assemblyUid(), 4660u);
    EXPECT_EQ(package.assemblyFormatVersion(), 7u);
    ASSERT_NE(package.linkData(), nullptr);
    EXPECT_EQ(textOf(package.assemblyBytes()), std::string(assembly.begin(), assembly.end()));

    EXPECT_EQ(keys(package.icons()), (std::vector<std::u16string>{u"icon.png"}));
    EXPECT_EQ(keys(package.resources()), (std::vector<std::u16string>{u"icon.PNG", u"icons/a.png", u"x.bin"}));
    EXPECT_EQ(bytesOf(package.graphDescs()[0].iconBytes), icon);
    // Stone's missing.png is not in the archive; the graph is still described, only without icon
    // bytes.
    EXPECT_TRUE(package.graphDescs()[1].iconBytes.empty());

    // Format 1 is not allowed and falls back to 0; 92 falls back to 76.
    EXPECT_EQ(package.graphDescs()[0].outputs[0].pixelFormat, 0);
    EXPECT_TRUE(package.graphDescs()[0].outputs[0].formatChanged);
    EXPECT_EQ(package.graphDescs()[1].outputs[0].pixelFormat, 76);

    // Stored bytes and text give the same description (without the icons).
    PackageDesc restored(assembly.data(), assembly.size(), kTwoGraphs, kLoadPolicy);
    expectSameGraphs(restored, package);
    EXPECT_EQ(restored.assemblyFormatVersion(), 7u);
    EXPECT_EQ(textOf(restored.assemblyBytes()), textOf(package.assemblyBytes()));
    EXPECT_TRUE(restored.graphDescs()[0].iconBytes.empty());

    // A copy shares the link data and keeps icons and resources.
    PackageDesc copy(package, kLoadPolicy);
    expectSameGraphs(copy, package);
    // Pointer equality, not equal content: the assembly bytes are held once for both packages.
    EXPECT_EQ(copy.linkData(), package.linkData());
    EXPECT_EQ(bytesOf(copy.graphDescs()[0].iconBytes), icon);
    // The copied graphs must point at the new package; still pointing at the source, they would
    // dangle once the source is destroyed.
    EXPECT_EQ(copy.graphDescs()[0].parentPackage, &copy);
    EXPECT_EQ(keys(copy.resources()), keys(package.resources()));

    // The same archive opened from its file gives the same description.
    const WideText path = Details::utf8ToWide((folder.path() / "out.qntar").string());
    PackageDesc fromFile(path.c_str(), kLoadPolicy);
    expectSameGraphs(fromFile, package);
    EXPECT_EQ(fromFile.xmlText(), package.xmlText());
    EXPECT_EQ(fromFile.assemblyFormatVersion(), 7u);
    EXPECT_EQ(textOf(fromFile.assemblyBytes()), textOf(package.assemblyBytes()));
    EXPECT_EQ(fromFile.icons(), package.icons());
    EXPECT_EQ(fromFile.resources(), package.resources());
    EXPECT_EQ(bytesOf(fromFile.graphDescs()[0].iconBytes), icon);
}

TEST(PackageDesc, FileThatIsNoReadablePackageGivesAnEmptyDescription)
{
    SevenZipTool::ScratchFolder folder;
    const Bytes assembly = assemblyOfVersion(8);
    folder.write("bare.qntasm", assembly);
    // The six signature bytes of a 7z file and five more, far short of the 32 bytes its start
    // header needs. The file is recognisable as an archive but cannot be read.
    folder.write("cut.qntar", Bytes{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 1, 2, 3});
    auto open = [&folder](const char* name) {
        const WideText path = Details::utf8ToWide((folder.path() / name).string());
        return std::make_unique<PackageDesc>(path.c_str(), kLoadPolicy);
    };
    for (const char* name : {"missing.qntar", "cut.qntar"}) {
        const auto package = open(name);
        EXPECT_EQ(package->linkData(), nullptr) << name;
        EXPECT_TRUE(package->graphDescs().empty()) << name;
        EXPECT_TRUE(package->xmlText().empty()) << name;
    }
    // A bare assembly file is accepted, as its bytes are, but reaches no callback.
    const auto bare = open("bare.qntasm");
    ASSERT_NE(bare->assemblyBytes(), nullptr);
    // Link data exists here, but it holds no bytes because no callback delivered any. The version
    // is known all the same: 8, as patched into the file.
    EXPECT_TRUE(bare->assemblyBytes()->empty());
    EXPECT_EQ(bare->assemblyFormatVersion(), 8u);
    EXPECT_TRUE(bare->graphDescs().empty());
    // The cast selects the constructor that takes a path, since a bare nullptr does not say which
    // pointer type is meant.
    PackageDesc noPath(static_cast<const char16_t*>(nullptr), kLoadPolicy);
    EXPECT_EQ(noPath.linkData(), nullptr);
}

TEST(PackageDesc, IconsAreTopLevelPngEntriesWithAName)
{
    // An icon needs at least one character before ".png", no folder in front, the exact lower-case
    // extension, and nothing after it. ".png" fails the first of these and "icons/a.png" the
    // second.
    const struct {
        std::u16string_view path;
        bool icon;
    } cases[] = {
        {u"icon.png", true}, {u"a.png", true},  {u".png", false},     {u"png", false},
        {u"icon.PNG", false}, {u"icons/a.png", false}, {u"icon.png.bak", false},
    };
    for (const auto& c : cases) {
        // The paths are plain ASCII, so copying them unit by unit into a narrow string keeps them
        // readable in the failure message.
        EXPECT_EQ(Details::isIconPath(c.path), c.icon) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(PackageDesc, FindResourceStripsTheSchemeOnlyWhenSomethingFollows)
{
    const Bytes archive = TestKit::QntarWriter()
                              .file("assemblies/content/0000/p.qntasm", assemblyOfVersion(9))
                              .file("assemblies/content/0000/p.xml", std::string_view(kTwoGraphs))
                              .file("assemblies/content/0000/x.bin", Bytes{7, 8})
                              .file("assemblies/content/abcd", Bytes{9}) // relative path: empty
                              .build();
    ASSERT_FALSE(archive.empty());
    PackageDesc package(archive.data(), archive.size(), kRestorePolicy);
    struct Case {
        const char* url;
        bool found;
        Bytes bytes;
    };
    // A found row expects the resource's bytes and a missed row expects the output to stay empty.
    // The lookup is case-sensitive, so "X.bin" misses. The empty url finds the one entry stored
    // under an empty relative path, which makes the row for the bare scheme meaningful: stripping
    // it would wrongly find that same entry.
    const Case cases[] = {
        {"x.bin", true, {7, 8}}, {"qntar://x.bin", true, {7, 8}}, {"qntar://y.bin", false, {}},
        {"X.bin", false, {}}, {"", true, {9}},
        {"qntar://", false, {}}, // the prefix alone is looked up as it stands, not as the empty path
    };
    for (const Case& c : cases) {
        PackageDesc::Bytes out;
        EXPECT_EQ(package.findResource(c.url, out), c.found) << c.url;
        EXPECT_EQ(bytesOf(out), c.bytes) << c.url;
        // The overloads for C strings, narrow views and wide views must agree on what is found.
        PackageDesc::Bytes fromView;
        EXPECT_EQ(package.findResource(std::string_view(c.url), fromView), c.found) << c.url;
    }
    PackageDesc::Bytes wide;
    EXPECT_TRUE(package.findResource(std::u16string_view(u"qntar://x.bin"), wide));
    EXPECT_EQ(bytesOf(wide), (Bytes{7, 8}));
    EXPECT_FALSE(package.findResource(std::u16string_view(u"p.xml"), wide)); // descriptions are no resources
}

TEST(PackageDesc, LaterAssemblyAndDescriptionWin)
{
    const Bytes first = assemblyOfVersion(9, 1);
    // Built with another uid and one more output than the first assembly, so the two byte strings
    // differ and the check below can tell which one was kept.
    const Bytes second = TestKit::simpleGraph({10, 11}, {}, 2);
    const std::string laterXml = "<qntdescription asmuid=\"9\"><graphs><graph label=\"Later\">"
                                 "<outputs><output uid=\"10\"/></outputs></graph></graphs></qntdescription>";
    const Bytes archive = TestKit::QntarWriter()
                              .file("assemblies/content/0000/a.qntasm", first)
                              .file("assemblies/content/0000/a.xml", std::string_view(kTwoGraphs))
                              .file("assemblies/content/0001/b.qntasm", second)
                              .file("assemblies/content/0001/b.xml", std::string_view(laterXml))
                              .build();
    PackageDesc package(archive.data(), archive.size(), kRestorePolicy);
    EXPECT_EQ(textOf(package.assemblyBytes()), std::string(second.begin(), second.end()));
    // One graph, not three: the later description replaces the two graphs of the earlier one
    // instead of adding to them.
    ASSERT_EQ(package.graphDescs().size(), 1u);
    EXPECT_EQ(package.graphDescs()[0].label, "Later");
}

TEST(PackageDesc, EntryFailingItsChecksumAfterAnAssemblyLeavesNoLinkData)
{
    // The first assembly is handed over before the second entry is read;
    // when that entry's bytes do not match their checksum, the package is
    // refused whole and nothing of the first assembly is kept.
    const Bytes first = assemblyOfVersion(9);
    // A long run of one value, so the search below can find this entry's data inside the finished
    // archive.
    const Bytes marker(64, 0x5A);
    Bytes archive = TestKit::QntarWriter()
                        .file("assemblies/content/0000/a.qntasm", first)
                        .file("assemblies/content/0000/a.xml", std::string_view(kTwoGraphs))
                        .file("assemblies/content/0000/tex/x.bin", marker)
                        .build(TestKit::QntarWriter::Compression::Store);
    // Reading the untouched archive first shows that the later refusal comes from the changed byte
    // and not from the way the archive was built.
    PackageDesc intact(archive.data(), archive.size(), kLoadPolicy);
    ASSERT_EQ(textOf(intact.assemblyBytes()), std::string(first.begin(), first.end()));
    // This works only because the archive is stored uncompressed, which leaves the entry's bytes
    // in the archive as they are.
    const auto stored = std::search(archive.begin(), archive.end(), marker.begin(), marker.end());
    ASSERT_NE(stored, archive.end());
    // Flips one bit well inside the run, 0x5A to 0x5B. The archive's structure stays intact and
    // only the entry's checksum no longer matches.
    stored[10] ^= 0x01;
    PackageDesc corrupt(archive.data(), archive.size(), kLoadPolicy);
    EXPECT_EQ(corrupt.linkData(), nullptr);
    EXPECT_EQ(corrupt.assemblyBytes(), nullptr);
    EXPECT_TRUE(corrupt.graphDescs().empty());
    EXPECT_TRUE(corrupt.resources().empty());
}

TEST(PackageDesc, LaterResourceOfTheSamePathReplacesTheEarlierWhole)
{
    // Resources keep the path below their graph folder, so entries of two
    // folders meet under one path; the later one's bytes are all that stays,
    // whether it is as long, longer, a little or much shorter.
    auto pattern = [](std::size_t size, std::uint8_t seed) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
        }
        return bytes;
    };
    const struct {
        std::size_t earlier;
        std::size_t later;
    } cases[] = {{4096, 4096}, {1000, 5000}, {5000, 3000}, {5000, 100}, {1, 2}};
    TestKit::QntarWriter writer;
    writer.file("assemblies/content/0000/a.qntasm", assemblyOfVersion(9))
        .file("assemblies/content/0000/a.xml", std::string_view(kTwoGraphs));
    // Each size pair gives one resource and one icon. Folder 0000 holds the earlier bytes and
    // folder 0001 the later ones under the same relative path. Folder 0002 adds an empty resource,
    // which must not wipe out the bytes from 0001.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        writer.file("assemblies/content/0000/tex/x" + n + ".bin", pattern(cases[i].earlier, 1))
            .file("assemblies/content/0000/i" + n + ".png", pattern(cases[i].earlier, 2))
            .file("assemblies/content/0001/tex/x" + n + ".bin", pattern(cases[i].later, 100))
            .file("assemblies/content/0001/i" + n + ".png", pattern(cases[i].later, 200))
            .file("assemblies/content/0002/tex/x" + n + ".bin", Bytes()); // empty: reaches no callback
    }
    const Bytes archive = writer.build(TestKit::QntarWriter::Compression::Store);
    PackageDesc package(archive.data(), archive.size(), kRestorePolicy);
    // Ten icon entries went in, two for each pair of sizes, and five remain because those of the
    // two folders share their names.
    ASSERT_EQ(package.icons().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        PackageDesc::Bytes out;
        ASSERT_TRUE(package.findResource("tex/x" + n + ".bin", out)) << i;
        // Comparing whole vectors checks the length too: for the pair 5000 and 100, exactly 100
        // bytes must remain with no tail of the longer entry.
        EXPECT_EQ(bytesOf(out), pattern(cases[i].later, 100)) << i;
        const auto icon = package.icons().find(Details::utf8ToWide("i" + n + ".png"));
        ASSERT_NE(icon, package.icons().end()) << i;
        EXPECT_EQ(bytesOf(icon->second), pattern(cases[i].later, 200)) << i;
    }
}

TEST(PackageDesc, BadPackagesLeaveNothingHalfBuilt)
{
    const Bytes assembly = assemblyOfVersion(8);
    {
        // Assemblies but no description: link data, no graphs, no text.
        const Bytes archive = TestKit::QntarWriter()
                                  .file("assemblies/content/0000/p.qntasm", assembly)
                                  .file("assemblies/content/0000/x.bin", Bytes{1})
                                  .build();
        PackageDesc package(archive.data(), archive.size(), kLoadPolicy);
        EXPECT_NE(package.linkData(), nullptr);
        EXPECT_EQ(package.assemblyFormatVersion(), 8u);
        EXPECT_TRUE(package.graphDescs().empty());
        EXPECT_TRUE(package.xmlText().empty());
        // The archive did contain x.bin, but without a description no resources are kept.
        EXPECT_TRUE(package.resources().empty());
    }
    {
        // Not a readable archive.
        const Bytes junk = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 1, 2, 3};
        PackageDesc package(junk.data(), junk.size(), kLoadPolicy);
        EXPECT_EQ(package.linkData(), nullptr);
        EXPECT_EQ(package.assemblyBytes(), nullptr);
        EXPECT_TRUE(package.graphDescs().empty());
        EXPECT_TRUE(package.xmlText().empty());
    }
    {
        // A description but no assembly: the linker refuses the package.
        const Bytes archive = TestKit::QntarWriter()
                                  .file("assemblies/content/0000/p.xml", std::string_view(kTwoGraphs))
                                  .file("assemblies/content/0000/icon.png", Bytes{1})
                                  .build();
        PackageDesc package(archive.data(), archive.size(), kLoadPolicy);
        EXPECT_EQ(package.linkData(), nullptr);
        EXPECT_TRUE(package.graphDescs().empty());
        EXPECT_TRUE(package.xmlText().empty());
        // The icon entry is dropped together with the description; a refused package keeps nothing
        // that was in it.
        EXPECT_TRUE(package.icons().empty());
    }
    {
        // A bare assembly is accepted but reaches no callback.
        PackageDesc package(assembly.data(), assembly.size(), kLoadPolicy);
        ASSERT_NE(package.assemblyBytes(), nullptr);
        EXPECT_TRUE(package.assemblyBytes()->empty());
        EXPECT_TRUE(package.graphDescs().empty());
    }
}

TEST(PackageDesc, RefusedTextKeepsTextAndLinkData)
{
    const Bytes assembly = assemblyOfVersion(9);
    // In turn: no asmuid, no graphs element, elements left unclosed, text that is not XML, and
    // empty text. Each of them leaves the graph list empty, while the text and the assembly are
    // kept exactly as they were given.
    for (const char* text : {"<qntdescription><graphs/></qntdescription>", "<qntdescription asmuid=\"3\"/>",
                             "<qntdescription asmuid=\"3\"><graphs><graph>", "plain text", ""}) {
        PackageDesc package(assembly.data(), assembly.size(), text, kLoadPolicy);
        EXPECT_TRUE(package.graphDescs().empty()) << text;
        EXPECT_EQ(package.xmlText(), text);
        EXPECT_EQ(textOf(package.assemblyBytes()), std::string(assembly.begin(), assembly.end())) << text;
        EXPECT_EQ(package.assemblyFormatVersion(), 9u);
    }
    // Three bytes end before the version at offset 6, so the version reads as 0. A null text is
    // treated as an empty one.
    PackageDesc shortBytes("abc", 3, nullptr, kLoadPolicy);
    EXPECT_EQ(shortBytes.assemblyFormatVersion(), 0u);
    EXPECT_TRUE(shortBytes.xmlText().empty());
}

TEST(PackageDesc, CopyingWithoutGraphsDoesNotParse)
{
    // An empty graphs element is accepted, unlike a missing one, so the uid is read although there
    // are no graphs.
    const char* text = "<qntdescription asmuid=\"5\"><graphs/></qntdescription>";
    PackageDesc source("12345678", 8, text, kRestorePolicy);
    EXPECT_EQ(source.assemblyUid(), 5u);
    PackageDesc copy(source, kRestorePolicy);
    EXPECT_EQ(copy.xmlText(), text);
    // The source has uid 5, but the copy carries over only the text and the link data and does not
    // read the uid from the text again, so it stays 0.
    EXPECT_EQ(copy.assemblyUid(), 0u);
    EXPECT_EQ(copy.linkData(), source.linkData());
}

// One image output per format code, plus a float output.
std::string formatsDescription(const std::vector<int>& formats, int mipmaps)
{
    // Uids count up from 1 in the order of the formats, so {1, 9} gives outputs 1 and 2, followed
    // by the float output 99. Lists must stay shorter than 99 formats to keep the uids distinct.
    std::string outputs;
    std::uint32_t uid = 1;
    for (int format : formats) {
        outputs += "<output uid=\"" + std::to_string(uid++) + "\" format=\"" + std::to_string(format) +
                   "\" mipmaps=\"" + std::to_string(mipmaps) + "\"/>";
    }
    // Has no format or mipmaps attribute, so callers expect format -1, no mipmaps and no change
    // whatever the policy.
    outputs += "<output uid=\"99\" type=\"0\"/>";
    return "<qntdescription asmuid=\"1\"><graphs><graph><outputs>" + outputs +
           "</outputs></graph></graphs></qntdescription>";
}

TEST(PackageDesc, PolicyFitsFormatsToAllowedFamilies)
{
    // Both lists are paired by position. Under kLoadPolicy 84 becomes 64 and 92 becomes 76, while
    // 1, 5, 9 and 17 all become 0. Codes of allowed families stay, and so do 200 and -1, which
    // belong to no family.
    const std::vector<int> described = {1, 9, 17, 84, 92, 4, 12, 20, 28, 68, 76, 0, 5, 200, -1};
    const std::vector<int> fitted = {0, 0, 0, 64, 76, 4, 12, 20, 28, 68, 76, 0, 0, 200, -1};
    const std::string text = formatsDescription(described, 0);

    // Eight arbitrary bytes are enough for the assembly here, because the graphs are built from
    // the text alone.
    PackageDesc loaded("12345678", 8, text.c_str(), kLoadPolicy);
    ASSERT_EQ(loaded.graphDescs().size(), 1u);
    const auto& outputs = loaded.graphDescs()[0].outputs;
    // One more than the list, for the float output at the end. Asserted before the loop, which
    // indexes by position.
    ASSERT_EQ(outputs.size(), described.size() + 1);
    for (std::size_t i = 0; i < described.size(); ++i) {
        EXPECT_EQ(outputs[i].pixelFormat, fitted[i]) << described[i];
        // The flag must be set exactly when the code moved: true for 84, which became 64, and
        // false for 4, which stayed 4.
        EXPECT_EQ(outputs[i].formatChanged, fitted[i] != described[i]) << described[i];
    }
    EXPECT_EQ(outputs.back().pixelFormat, -1);
    EXPECT_FALSE(outputs.back().formatChanged);

    // With the wider mask the same text keeps its codes, even 1 and 92, which the load policy
    // replaces.
    PackageDesc restored("12345678", 8, text.c_str(), kRestorePolicy);
    for (std::size_t i = 0; i < described.size(); ++i) {
        EXPECT_EQ(restored.graphDescs()[0].outputs[i].pixelFormat, described[i]);
        EXPECT_FALSE(restored.graphDescs()[0].outputs[i].formatChanged);
    }
}

TEST(PackageDesc, MipmapModes)
{
    struct Case {
        std::uint32_t mode;
        int described;
        std::uint32_t expected;
    };
    // Mode 0 keeps the described count, mode 2 gives 1, and mode 1 gives 0, as does the unlisted
    // mode 7. The rows {2, 1, 1} and {1, 0, 0} already have the resulting count, so they must not
    // be marked as changed.
    const Case cases[] = {{0, 3, 3}, {2, 3, 1}, {2, 1, 1}, {1, 3, 0}, {1, 0, 0}, {7, 2, 0}};
    for (const Case& c : cases) {
        // Format 4 is allowed by this policy, so formatChanged can only be set here by a change of
        // the mipmap count.
        const std::string text = formatsDescription({4}, c.described);
        PackageDesc package("12345678", 8, text.c_str(), PixelFormatPolicy{0x7FF, c.mode});
        const GraphOutputDesc& output = package.graphDescs()[0].outputs[0];
        EXPECT_EQ(output.mipmapCount, c.expected) << c.mode << " " << c.described;
        EXPECT_EQ(output.formatChanged, c.expected != static_cast<std::uint32_t>(c.described)) << c.mode;
        // Index 1 is the float output, which the mipmap modes leave alone.
        EXPECT_EQ(package.graphDescs()[0].outputs[1].mipmapCount, 0u);
        EXPECT_FALSE(package.graphDescs()[0].outputs[1].formatChanged);
    }
}

TEST(PackageDesc, FallbackTakesTheFirstAllowedFamilyInOrder)
{
    struct Case {
        std::uint32_t format;
        std::uint32_t allowed;
        std::uint32_t expected;
    };
    // Each row gives a code, the mask of allowed families and the expected result. In the first
    // row only bit 5 is set, so code 1 becomes 9. In the fifth, code 13 is already in allowed
    // family 6 and stays, although that family is represented by 17.
    const Case cases[] = {
        {1, 1u << 5, 9},                 // family 4 falls back to family 5, represented by 9
        {0, 1u << 6, 17},                // family 0 falls back to family 6, represented by 17
        {8, (1u << 1) | (1u << 4), 1},   // family 0: 6, 5, 4 come before 1
        {84, 0, 84},                     // nothing allowed: the format stays
        {13, 1u << 6, 13},               // an allowed code is not replaced by the representative
        {3, 0, 3},                       // a code of no family
    };
    for (const Case& c : cases) {
        // A working copy, because fitPixelFormat writes its result into its argument and the table
        // row is const.
        std::uint32_t format = c.format;
        Details::fitPixelFormat(format, c.allowed);
        EXPECT_EQ(format, c.expected) << c.format << " under " << c.allowed;
    }
}

TEST(PackageDesc, GraphInstancesAreAppendedAndCounted)
{
    PackageDesc package("12345678", 8, kTwoGraphs, kRestorePolicy);
    // Starts with one null slot, to show that new instances are added behind existing entries: 1 +
    // 2 gives 3. It is declared after the package, so the instances are destroyed before the
    // descriptions they point at, even if an ASSERT ends the test early.
    Vector<std::shared_ptr<GraphInstance>> instances(1);
    makeGraphInstances(instances, package);
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(instances[0], nullptr);
    EXPECT_EQ(instances[1]->desc(), &package.graphDescs()[0]);
    EXPECT_EQ(instances[2]->desc(), &package.graphDescs()[1]);
    EXPECT_EQ(package.liveGraphInstances(), 2u);
    // Drops the last shares of both instances, and the package's count has to fall from 2 to 0 as
    // they are destroyed.
    instances.clear();
    EXPECT_EQ(package.liveGraphInstances(), 0u);
}

} // namespace
} // namespace Korvane
