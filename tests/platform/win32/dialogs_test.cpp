// Dialogs made from a module's template table, their controls and messages,
// and the combo box's ordering and search rules.
#include <win32_test_controls.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

HMODULE loadTestModule()
{
    std::string posix = std::filesystem::canonical(std::string(QNT_TEST_MODULE_DIR) + "/x.dll").string();
    std::u16string wide(posix.begin(), posix.end());
    return LoadLibraryW(wide.c_str());
}

struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Message> received;

INT_PTR CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back({window, message, wParam, lParam});
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

std::u16string entryText(HWND combo, int index)
{
    auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return u"<none>";
    }
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return text;
}

class Win32Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        received.clear();
        module = loadTestModule();
        ASSERT_NE(module, nullptr);
        dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(102), nullptr, recordingProc, 77);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(dialog)) {
            DestroyWindow(dialog);
        }
        FreeLibrary(module);
    }
    HMODULE module = nullptr;
    HWND dialog = nullptr;
};

TEST_F(Win32Dialogs, TemplateBuildsControlsAndDeliversInitDialogThenCommands)
{
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_INITDIALOG);
    EXPECT_EQ(received[0].lParam, 77);

    HWND load = GetDlgItem(dialog, 1003);
    HWND reload = GetDlgItem(dialog, 1002);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
    EXPECT_EQ(GetParent(load), dialog);
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, 1005)), 1005);

    // Text of the template, then set by the program.
    char16_t text[64] = {};
    EXPECT_EQ(GetWindowTextW(load, text, 64), 4);
    EXPECT_EQ(std::u16string(text), u"Load");
    EXPECT_TRUE(SetWindowTextW(load, u"wood.qntar"));
    EXPECT_EQ(GetWindowTextLengthW(load), 10);
    EXPECT_EQ(GetWindowTextW(load, text, 5), 4); // cut to the buffer
    EXPECT_EQ(std::u16string(text), u"wood");

    // A click on an enabled button reaches the dialog as WM_COMMAND; a
    // disabled button (WS_DISABLED in the template) does not send it.
    EXPECT_FALSE(IsWindowEnabled(reload));
    SendMessageW(reload, BM_CLICK, 0, 0);
    SendMessageW(load, BM_CLICK, 0, 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].message, WM_COMMAND);
    EXPECT_EQ(LOWORD(received[1].wParam), 1003);
    EXPECT_EQ(HIWORD(received[1].wParam), BN_CLICKED);
    EXPECT_EQ(received[1].lParam, reinterpret_cast<LPARAM>(load));

    // EnableWindow answers whether the window was disabled before.
    EXPECT_TRUE(EnableWindow(reload, TRUE));
    EXPECT_FALSE(EnableWindow(reload, FALSE));
    EXPECT_FALSE(IsWindowEnabled(reload));

    // Destruction: WM_DESTROY to the procedure; the handles then name nothing.
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_EQ(received.back().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(load));
    EXPECT_EQ(SendMessageW(load, BM_CLICK, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DestroyWindow(dialog));
}

TEST_F(Win32Dialogs, MissingTemplateMakesNoDialog)
{
    EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(999), nullptr, recordingProc, 0), nullptr);
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(102), nullptr, recordingProc, 0), nullptr);
}

TEST_F(Win32Dialogs, SortedComboInsertsIgnoringCase)
{
    HWND combo = GetDlgItem(dialog, 1005);
    struct Insertion {
        const char16_t* text;
        int index; // where it lands
    };
    const Insertion insertions[] = {
        {u"Wood Dark", 0}, {u"wood", 0}, {u"Brick", 0}, {u"WOOD", 2}, {u"metal", 1}, {u"Zinc", 5}, {u"", 0},
    };
    for (const Insertion& insertion : insertions) {
        EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(insertion.text)), insertion.index)
            << std::string(insertion.text, insertion.text + std::char_traits<char16_t>::length(insertion.text));
    }
    const std::vector<std::u16string> order = {u"", u"Brick", u"metal", u"wood", u"WOOD", u"Wood Dark", u"Zinc"};
    ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(entryText(combo, static_cast<int>(i)), order[i]);
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 7, 0), CB_ERR);

    // An unsorted combo keeps the order of insertion.
    HWND plain = GetDlgItem(dialog, 1007);
    SendMessageW(plain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    EXPECT_EQ(SendMessageW(plain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a")), 1);
}

TEST_F(Win32Dialogs, SelectStringSearchesAfterTheStartByPrefixWithWrapAround)
{
    HWND combo = GetDlgItem(dialog, 1005);
    for (const char16_t* text : {u"Wood", u"Wood Dark", u"Brick", u"Metal", u"Moss"}) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // Sorted: Brick, Metal, Moss, Wood, Wood Dark.
    struct Search {
        int start;
        const char16_t* text;
        LRESULT found;
    };
    const Search searches[] = {
        {-1, u"Wood", 3},      // whole list from the first entry
        {3, u"Wood", 4},       // after Wood comes Wood Dark, which also begins with it
        {4, u"Wood", 3},       // from the last entry the search comes round
        {0, u"wOOD d", 4},     // case ignored
        {2, u"m", 1},          // wraps past the end back to Metal
        {1, u"M", 2},          // Moss is the first match after Metal
        {1, u"Metal", 1},      // the start entry itself is tried last
        {0, u"Brick", 0},
        {0, u"Oak", CB_ERR},   // no entry begins with it
        {0, u"Wood Darker", CB_ERR},
        {17, u"Brick", 0},     // a start outside the list searches it all
        {-1, u"", 0},          // an empty text matches the first entry searched
    };
    for (const Search& search : searches) {
        std::string label(search.text, search.text + std::char_traits<char16_t>::length(search.text));
        EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(search.start), reinterpret_cast<LPARAM>(search.text)),
                  search.found) << label << " from " << search.start;
        SendMessageW(combo, CB_SETCURSEL, 2, 0);
        LRESULT selected = SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(search.start), reinterpret_cast<LPARAM>(search.text));
        EXPECT_EQ(selected, search.found) << label << " from " << search.start;
        // A failed search leaves the selection as it was.
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), search.found == CB_ERR ? 2 : search.found) << label;
    }

    // The Wood against Wood Dark case of the package browser: selecting the
    // current graph "Wood" from entry 0 of a list holding only the two.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Wood Dark"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Wood"));
    EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(u"Wood")), 1);
    EXPECT_EQ(entryText(combo, 1), u"Wood Dark");
    char16_t shown[32] = {};
    GetWindowTextW(combo, shown, 32);
    EXPECT_EQ(std::u16string(shown), u"Wood Dark");
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(u"wood")), 0);
}

TEST_F(Win32Dialogs, UserChoiceNotifiesTheDialogButProgramSelectionDoesNot)
{
    HWND combo = GetDlgItem(dialog, 1005);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    received.clear();
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"b"));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);

    win32test::ChooseComboEntry(combo, 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_COMMAND);
    EXPECT_EQ(HIWORD(received[0].wParam), CBN_SELCHANGE);
    EXPECT_EQ(HIWORD(received[1].wParam), CBN_SELENDOK);
    EXPECT_EQ(LOWORD(received[1].wParam), 1005);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);

    SendMessageW(combo, CB_SETITEMDATA, 1, 99);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 1, 0), 99);
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 1); // the selected entry goes, and the selection with it
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 0, 0), 99);
}

} // namespace
