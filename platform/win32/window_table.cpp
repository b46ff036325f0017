/*
 * Imitates dialogs and their controls in memory, with nothing drawn. WindowTable owns the window
 * objects and hands out HWND values, and the API functions find an object again by its handle.
 * CreateDialogParamW builds a dialog and its children from a template found in the module;
 * SendMessageW then routes messages to the text code, the dialog procedure, the combo box list or
 * the button. A dialog procedure may destroy windows while it runs, so a pointer found before
 * calling one must be looked up again afterwards.
 */
#include "window_table.h"

#include <win32_test_controls.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace win32 {

WindowTable& WindowTable::instance()
{
    static WindowTable table;
    return table;
}

HWND WindowTable::add(std::unique_ptr<WindowObject> window)
{
    // Handles are small numbers never reused, so a stale one names nothing.
    auto handle = reinterpret_cast<HWND>(next_);
    next_ += 4;
    windows_.emplace(handle, std::move(window));
    return handle;
}

// The pointer is borrowed: it lasts until take() removes the window, and adding other windows does
// not move the object, as the table holds it through a unique_ptr.
WindowObject* WindowTable::find(HWND window)
{
    auto found = windows_.find(window);
    return found != windows_.end() ? found->second.get() : nullptr;
}

// Moves ownership out and erases the entry, so the handle already names nothing while the caller
// still holds the object.
std::unique_ptr<WindowObject> WindowTable::take(HWND window)
{
    auto found = windows_.find(window);
    if (found == windows_.end()) {
        return nullptr;
    }
    std::unique_ptr<WindowObject> object = std::move(found->second);
    windows_.erase(found);
    return object;
}

} // namespace win32

namespace {

using win32::WindowObject;
using win32::WindowTable;

WindowObject* lookUp(HWND window)
{
    WindowObject* object = WindowTable::instance().find(window);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}

std::u16string textOf(LPCWSTR text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Class names match without regard to ASCII case, so ComboBox becomes COMBOBOX; a null class,
// which textOf makes empty, gives Other.
WindowObject::Kind kindOfClass(const std::u16string& className)
{
    std::u16string upper;
    for (char16_t c : className) {
        upper += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    }
    if (upper == u"BUTTON") return WindowObject::Kind::Button;
    if (upper == u"COMBOBOX") return WindowObject::Kind::ComboBox;
    if (upper == u"STATIC") return WindowObject::Kind::Static;
    if (upper == u"EDIT") return WindowObject::Kind::Edit;
    return WindowObject::Kind::Other;
}

const DIALOG_TEMPLATE_ENTRY* findTemplate(HINSTANCE module, LPCWSTR name)
{
    auto id = reinterpret_cast<std::uintptr_t>(name);
    if (module == nullptr || id == 0 || id > 0xFFFF) {
        return nullptr; // only numbered templates exist here
    }
    // The module handle goes to dlsym as it is, so it must be one that dlopen gave. The table ends
    // at an entry with id 0; if the module has no such symbol, the pointer is null and the loop
    // does not run.
    const auto* table = reinterpret_cast<const DIALOG_TEMPLATE_ENTRY*>(::dlsym(module, "QntDialogTable"));
    for (const DIALOG_TEMPLATE_ENTRY* entry = table; entry != nullptr && entry->id != 0; ++entry) {
        if (entry->id == id) {
            return entry;
        }
    }
    return nullptr;
}

int copyText(const std::u16string& text, LPWSTR buffer, std::size_t bufferMax)
{
    if (buffer == nullptr || bufferMax == 0) {
        return 0;
    }
    // One place is kept for the terminator, which is why a zero bufferMax is turned away above.
    // With Hello and a bufferMax of 4, three characters are copied and 3 is returned.
    std::size_t copied = std::min(text.size(), bufferMax - 1);
    std::memcpy(buffer, text.data(), copied * sizeof(WCHAR));
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

// The combo box's edit field shows the selected entry.
void showSelection(WindowObject& combo)
{
    const std::u16string* text = combo.combo->text(combo.combo->selection());
    combo.text = text != nullptr ? *text : std::u16string();
}

// Handles the combo box's list messages; wParam is an index and lParam a string, a buffer or item
// data, depending on the message. A change of selection must be followed by showSelection, or the
// window text goes on showing the old entry.
LRESULT comboMessage(WindowObject& combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    win32::ComboBoxList& list = *combo.combo;
    auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    auto text = [&] { return textOf(reinterpret_cast<LPCWSTR>(lParam)); };
    switch (message) {
    case CB_ADDSTRING: return list.add(text());
    case CB_INSERTSTRING: return list.insert(index, text());
    case CB_DELETESTRING: {
        int left = list.remove(index);
        showSelection(combo);
        return left;
    }
    case CB_RESETCONTENT:
        list.reset();
        combo.text.clear();
        return CB_OKAY;
    case CB_GETCOUNT: return list.count();
    case CB_GETCURSEL: return list.selection() >= 0 ? list.selection() : CB_ERR;
    case CB_SETCURSEL:
        if (!list.select(index)) {
            return CB_ERR;
        }
        showSelection(combo);
        // When select() accepts a negative index, the text is refreshed but the answer is still
        // CB_ERR.
        return index >= 0 ? index : CB_ERR;
    case CB_FINDSTRING: return list.find(index, text(), false);
    case CB_FINDSTRINGEXACT: return list.find(index, text(), true);
    case CB_SELECTSTRING: {
        int found = list.find(index, text(), false);
        if (found != CB_ERR) {
            list.select(found);
            showSelection(combo);
        }
        return found;
    }
    case CB_GETLBTEXTLEN: {
        const std::u16string* entry = list.text(index);
        return entry != nullptr ? static_cast<LRESULT>(entry->size()) : CB_ERR;
    }
    case CB_GETLBTEXT: {
        const std::u16string* entry = list.text(index);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (entry == nullptr || buffer == nullptr) {
            return CB_ERR;
        }
        // Windows trusts the caller to have room for the entry and its terminator.
        std::memcpy(buffer, entry->data(), entry->size() * sizeof(WCHAR));
        buffer[entry->size()] = 0;
        return static_cast<LRESULT>(entry->size());
    }
    case CB_SETITEMDATA: return list.setData(index, lParam) ? CB_OKAY : CB_ERR;
    case CB_GETITEMDATA: return list.data(index);
    default: return 0;
    }
}

// Tells the window first but removes it last: its procedure gets WM_DESTROY while the children
// still exist, then the children are destroyed, then the window leaves the table and its parent's
// list.
void destroyTree(HWND window)
{
    WindowObject* object = WindowTable::instance().find(window);
    if (object == nullptr) {
        return;
    }
    if (object->dialogProc != nullptr) {
        object->dialogProc(window, WM_DESTROY, 0, 0);
        object = WindowTable::instance().find(window);
        if (object == nullptr) {
            return; // the procedure destroyed it itself
        }
    }
    // Copied because each child erases itself from its parent's list when destroyed, which would
    // invalidate a loop over the original.
    std::vector<HWND> children = object->children;
    for (HWND child : children) {
        destroyTree(child);
    }
    std::unique_ptr<WindowObject> taken = WindowTable::instance().take(window);
    if (taken != nullptr && taken->parent != nullptr) {
        if (WindowObject* parent = WindowTable::instance().find(taken->parent)) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        }
    }
}

} // namespace

HWND CreateDialogParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    const DIALOG_TEMPLATE_ENTRY* entry = findTemplate(module, templateName);
    if (entry == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto dialog = std::make_unique<WindowObject>();
    dialog->kind = WindowObject::Kind::Dialog;
    dialog->style = entry->style;
    dialog->enabled = (entry->style & WS_DISABLED) == 0;
    // An unknown parent handle is not an error: the dialog is made without a parent.
    dialog->parent = WindowTable::instance().find(parent) != nullptr ? parent : nullptr;
    dialog->dialogProc = dialogProc;
    HWND handle = WindowTable::instance().add(std::move(dialog));
    // Listing the dialog among its parent's children makes destroyTree take it down with the
    // parent.
    if (WindowObject* owner = WindowTable::instance().find(parent)) {
        owner->children.push_back(handle);
    }
    for (UINT i = 0; entry->items != nullptr && i < entry->itemCount; ++i) {
        const DIALOG_ITEM_ENTRY& item = entry->items[i];
        auto control = std::make_unique<WindowObject>();
        control->kind = kindOfClass(textOf(item.windowClass));
        control->id = item.id;
        control->style = item.style;
        control->enabled = (item.style & WS_DISABLED) == 0;
        control->text = textOf(item.text);
        control->parent = handle;
        // comboMessage dereferences the list without a check, so each control of this kind must
        // get one here.
        if (control->kind == WindowObject::Kind::ComboBox) {
            control->combo = std::make_unique<win32::ComboBoxList>((item.style & CBS_SORT) != 0);
        }
        HWND child = WindowTable::instance().add(std::move(control));
        WindowTable::instance().find(handle)->children.push_back(child);
    }
    if (dialogProc != nullptr) {
        HWND first = nullptr;
        if (WindowObject* made = WindowTable::instance().find(handle); made != nullptr && !made->children.empty()) {
            first = made->children.front();
        }
        // Sent after the template's controls exist, so the procedure can find them with
        // GetDlgItem; wParam carries the first control, or null if there is none.
        dialogProc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    }
    // The procedure may have destroyed the dialog during WM_INITDIALOG, and the caller then gets
    // null.
    return WindowTable::instance().find(handle) != nullptr ? handle : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    if (lookUp(window) == nullptr) {
        return FALSE;
    }
    destroyTree(window);
    return TRUE;
}

BOOL IsWindow(HWND window) { return WindowTable::instance().find(window) != nullptr ? TRUE : FALSE; }

HWND GetDlgItem(HWND dialog, int id)
{
    WindowObject* object = lookUp(dialog);
    if (object == nullptr) {
        return nullptr;
    }
    // Searches direct children only, in creation order, so with duplicate ids the earlier one is
    // returned.
    for (HWND child : object->children) {
        if (WindowObject* control = WindowTable::instance().find(child); control != nullptr && control->id == id) {
            return child;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND window)
{
    WindowObject* object = lookUp(window);
    return object != nullptr ? object->id : 0;
}

HWND GetParent(HWND window)
{
    WindowObject* object = lookUp(window);
    return object != nullptr ? object->parent : nullptr;
}

// The order of the tests matters: the three text messages are answered from the object itself,
// before a dialog procedure could see them, and only windows without a procedure reach the combo
// box and button code.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowObject* object = lookUp(window);
    if (object == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_SETTEXT:
        object->text = textOf(reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    // wParam is the buffer's capacity in characters, terminator included.
    case WM_GETTEXT: return copyText(object->text, reinterpret_cast<LPWSTR>(lParam), wParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(object->text.size());
    default: break;
    }
    if (object->dialogProc != nullptr) {
        return object->dialogProc(window, message, wParam, lParam);
    }
    if (object->kind == WindowObject::Kind::ComboBox) {
        return comboMessage(*object, message, wParam, lParam);
    }
    if (object->kind == WindowObject::Kind::Button && message == BM_CLICK) {
        // A disabled button ignores the click. Otherwise the parent gets the id in the low word of
        // wParam and BN_CLICKED in the high word, and the call returns only after the parent has
        // handled it.
        if (object->enabled && object->parent != nullptr) {
            SendMessageW(object->parent, WM_COMMAND, MAKEWPARAM(object->id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
        }
        return 0;
    }
    return 0;
}

// Returns the state before the call, as on Windows: TRUE when the window had been disabled.
BOOL EnableWindow(HWND window, BOOL enable)
{
    WindowObject* object = lookUp(window);
    if (object == nullptr) {
        return FALSE;
    }
    BOOL wasDisabled = object->enabled ? FALSE : TRUE;
    object->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    WindowObject* object = lookUp(window);
    return object != nullptr && object->enabled ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    return lookUp(window) != nullptr ? static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int bufferMax)
{
    WindowObject* object = lookUp(window);
    if (object == nullptr || bufferMax <= 0) {
        return 0;
    }
    return copyText(object->text, buffer, static_cast<std::size_t>(bufferMax));
}

int GetWindowTextLengthW(HWND window)
{
    WindowObject* object = lookUp(window);
    return object != nullptr ? static_cast<int>(object->text.size()) : 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    WindowObject* object = lookUp(window);
    if (object == nullptr) {
        return 0;
    }
    // Each supported index has its own slot; another index leaves the pointer null and fails with
    // ERROR_INVALID_PARAMETER.
    LONG_PTR* slot = index == GWLP_USERDATA ? &object->userData
                     : index == DWLP_USER   ? &object->dialogUser
                     : index == DWLP_MSGRESULT ? &object->messageResult
                                               : nullptr;
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG_PTR previous = *slot;
    *slot = value;
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    WindowObject* object = lookUp(window);
    if (object == nullptr) {
        return 0;
    }
    switch (index) {
    case GWLP_USERDATA: return object->userData;
    case DWLP_USER: return object->dialogUser;
    case DWLP_MSGRESULT: return object->messageResult;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

namespace win32test {

// Acts as a user picking an entry. CB_SETCURSEL by itself notifies nobody, so the parent is sent
// both notifications here, once the new selection and text are in place. An index that gives
// CB_ERR, -1 included, sends nothing.
void ChooseComboEntry(HWND combo, int index)
{
    if (SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) {
        return;
    }
    // Parent and id are fetched before the first notification, whose handler may destroy the combo
    // box.
    HWND dialog = GetParent(combo);
    int id = GetDlgCtrlID(combo);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
}

} // namespace win32test
