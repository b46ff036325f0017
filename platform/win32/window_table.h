// Internal to the Windows stand-in: the windows of this process (dialogs made
// from a module's template table and their controls), by handle.
#pragma once

#include "combo_box_list.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

struct WindowObject {
    enum class Kind { Dialog, Button, ComboBox, Static, Edit, Other };
    Kind kind = Kind::Other;
    int id = 0;
    DWORD style = 0;
    bool enabled = true;
    std::u16string text;
    HWND parent = nullptr;
    std::vector<HWND> children;
    DLGPROC dialogProc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR dialogUser = 0;
    LONG_PTR messageResult = 0;
    std::unique_ptr<ComboBoxList> combo; // combo boxes only
};

class WindowTable {
public:
    static WindowTable& instance();
    HWND add(std::unique_ptr<WindowObject> window);
    // The live window, or null for a handle that names none.
    WindowObject* find(HWND window);
    // Takes the window (not its children) out of the table.
    std::unique_ptr<WindowObject> take(HWND window);

private:
    std::map<HWND, std::unique_ptr<WindowObject>> windows_;
    std::uintptr_t next_ = 0x10010;
};

} // namespace win32
