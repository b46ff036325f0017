// A drag of files as the shell hands it over: the data object, its CF_HDROP
// medium, DragQueryFileW and ReleaseStgMedium.
#include <win32_test_controls.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads dropped files as a drop target does: ask the data object with a FORMATETC, take the
// medium, query its handle as an HDROP, then release the medium and the data object. The first
// test follows that path and checks that nothing stays alive after it. The second skips the data
// object and hands DragQueryFileW blocks built by hand, whose offsets and terminators are wrong or
// unusual.
FORMATETC fileFormat()
{
    FORMATETC format {};
    format.cfFormat = CF_HDROP;
    format.ptd = nullptr;
    format.dwAspect = DVASPECT_CONTENT;
    format.lindex = 0;
    format.tymed = TYMED_HGLOBAL;
    return format;
}

TEST(Win32DragDrop, ThreeDroppedFilesReadThroughTheDataObjectWithLongNamesCut)
{
    // 3 + 300 + 6 = 309 characters, more than the buffer of 259 can take.
    const std::u16string longName = u"C:\\" + std::u16string(300, u'x') + u".qntar";
    IDataObject* data = win32test::CreateFileDropDataObject({u"C:\\a.qntar", longName, u"D:\\b.qntar"});
    ASSERT_EQ(win32test::LiveDataObjects(), 1);

    FORMATETC format = fileFormat();
    EXPECT_EQ(data->QueryGetData(&format), S_OK);
    FORMATETC text = format;
    // Only the clipboard format differs from the accepted request, so the refusal is due to it.
    text.cfFormat = CF_UNICODETEXT;
    EXPECT_EQ(data->QueryGetData(&text), DV_E_FORMATETC);

    STGMEDIUM medium {};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    ASSERT_EQ(medium.tymed, TYMED_HGLOBAL);
    // The medium's global handle is itself the drop handle; this copy allows checks after
    // ReleaseStgMedium has cleared the medium.
    auto drop = static_cast<HDROP>(medium.hGlobal);
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 3u);

    char16_t buffer[259];
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 259), 10u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\a.qntar");
    // 258 characters and the terminator fit; the rest of the name is cut.
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), longName.size());
    EXPECT_EQ(DragQueryFileW(drop, 1, buffer, 259), 258u);
    EXPECT_EQ(std::u16string(buffer), longName.substr(0, 258));
    EXPECT_EQ(DragQueryFileW(drop, 2, buffer, 259), 10u);
    // Indexes run from 0 to 2, so 3 copies nothing and returns 0.
    EXPECT_EQ(DragQueryFileW(drop, 3, buffer, 259), 0u);

    ReleaseStgMedium(&medium);
    EXPECT_EQ(medium.tymed, TYMED_NULL);
    EXPECT_EQ(medium.hGlobal, nullptr);
    EXPECT_EQ(GlobalSize(drop), 0u); // the block is gone
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 0u);

    data->Release();
    EXPECT_EQ(win32test::LiveDataObjects(), 0);

    IDataObject* empty = win32test::CreateEmptyDataObject();
    EXPECT_EQ(empty->QueryGetData(&format), DV_E_FORMATETC);
    EXPECT_EQ(empty->GetData(&format, &medium), DV_E_FORMATETC);
    empty->Release();
}

TEST(Win32DragDrop, MalformedDropBlocksAreReadOnlyWithinTheirBytes)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> tail; // bytes after a DROPFILES header
        DWORD offset;                    // pFiles
        BOOL wide;
        UINT names;
    };
    // Copies the UTF-16 units as raw bytes, embedded zeros included; the cases pass explicit
    // lengths because a plain literal would stop at the first zero.
    auto wide = [](const std::u16string& text) {
        std::vector<unsigned char> bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        return bytes;
    };
    // A name counts only if its terminator lies inside the block: in "a", zero, "bc" the second
    // name runs into the end, leaving 1. In the odd-byte case one zero byte is left after the wide
    // "a", half a terminator, so the count is 0.
    const Case cases[] = {
        {"unterminated last name", wide(std::u16string(u"a\0bc", 4)), sizeof(DROPFILES), TRUE, 1},
        {"offset past the block", wide(std::u16string(u"a\0\0", 3)), 4096, TRUE, 0},
        {"offset inside the header", wide(std::u16string(u"a\0\0", 3)), 4, TRUE, 0},
        {"odd byte after a wide name", {'a', 0, 0}, sizeof(DROPFILES), TRUE, 0},
        {"narrow names", {'a', 0, 'b', 'c', 0, 0}, sizeof(DROPFILES), FALSE, 2},
    };
    for (const Case& c : cases) {
        // GHND memory is movable, so it has to be locked to get an address for writing.
        HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + c.tail.size());
        auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
        DROPFILES header {};
        header.pFiles = c.offset;
        header.fWide = c.wide;
        std::memcpy(bytes, &header, sizeof header);
        std::memcpy(bytes + sizeof header, c.tail.data(), c.tail.size());
        GlobalUnlock(block);
        EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(block), 0xFFFFFFFFu, nullptr, 0), c.names) << c.what;
        GlobalFree(block);
    }
    // Three bytes cannot hold even a DROPFILES header, so the count must be 0 without reading its
    // fields.
    HGLOBAL tiny = GlobalAlloc(GHND, 3);
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(tiny), 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_EQ(GlobalFree(tiny), nullptr);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(tiny), tiny); // a second free is refused
}

} // namespace
