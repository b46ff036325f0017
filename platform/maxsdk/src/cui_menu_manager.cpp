/*
 * Builds and searches a tree of menus under one main menu bar. Each menu owns its items, and a
 * submenu item owns the menu it opens, which carries the same id. The Create methods refuse a null
 * id or one already found anywhere below the root, and then pass the new item to insert for its
 * place. ICuiMenuManager finds menus by id in this tree, and Describe writes it as indented text.
 */
#include <ICuiMenuManager.h>

namespace MaxSDK::CUI {

namespace {

std::string utf8(const MSTR& text)
{
    std::string out;
    for (char16_t c : text.str()) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9, for example, becomes the bytes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Writes one line for each item and puts a submenu's lines right after its own, two spaces deeper.
// Numbers start at 1 in every menu, so the first item at depth 1 begins with two spaces and then
// 1.
void describe(const ICuiMenu& menu, int depth, std::string& out)
{
    for (int i = 0; i < menu.NumItems(); ++i) {
        const ICuiMenuItem& item = *menu.GetItem(i);
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + std::to_string(i + 1);
        switch (item.GetItemType()) {
        case ICuiMenuItem::ItemType::Action: out += " action "; break;
        case ICuiMenuItem::ItemType::SubMenu: out += " menu "; break;
        case ICuiMenuItem::ItemType::Separator: out += " separator "; break;
        }
        out += item.GetId().ToString() + " \"" + utf8(item.GetTitle()) + "\"";
        if (item.GetItemType() == ICuiMenuItem::ItemType::Action) {
            out += " " + std::to_string(item.GetActionTableId()) + "/" + std::to_string(item.GetActionId());
        }
        out += "\n";
        if (item.GetSubMenu() != nullptr) {
            describe(*item.GetSubMenu(), depth + 1, out);
        }
    }
}

} // namespace

ICuiMenuItem::ICuiMenuItem(ItemType type, const MaxGuid& id, MSTR title) : type_(type), id_(id), title_(std::move(title)) {}

ICuiMenuItem::~ICuiMenuItem() = default;

ICuiMenuItem* ICuiMenu::GetItem(int index) const
{
    return index >= 0 && index < NumItems() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

int ICuiMenu::FindItemIndex(const MaxGuid& id) const
{
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->GetId() == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ICuiMenu* ICuiMenu::CreateSubMenu(const MaxGuid& id, const MCHAR* title, const MaxGuid& beforeId)
{
    // HoldsId starts at the root, not at this menu, so an id stays unique across the whole tree.
    if (id.IsNull() || root_->HoldsId(id)) {
        return nullptr;
    }
    auto item = std::make_unique<ICuiMenuItem>(ICuiMenuItem::ItemType::SubMenu, id, MSTR(title));
    item->subMenu_ = std::make_unique<ICuiMenu>(id, MSTR(title));
    // The submenu needs the same root, as its own Create methods start their search for duplicate
    // ids there.
    item->subMenu_->root_ = root_;
    return insert(std::move(item), beforeId)->GetSubMenu();
}

ICuiMenuItem* ICuiMenu::CreateAction(const MaxGuid& id, ActionTableId tableId, int actionId, const MCHAR* title,
                                     const MaxGuid& beforeId)
{
    if (id.IsNull() || root_->HoldsId(id)) {
        return nullptr;
    }
    MSTR text(title);
    // A null title asks for the action's own menu text; if the table or the action isn't found,
    // the item is still created.
    if (title == nullptr) {
        ActionTable* table = IActionManager::Instance().FindTable(tableId);
        if (ActionItem* action = table != nullptr ? table->GetAction(actionId) : nullptr) {
            action->GetMenuText(text);
        }
    }
    auto item = std::make_unique<ICuiMenuItem>(ICuiMenuItem::ItemType::Action, id, text);
    item->tableId_ = tableId;
    item->actionId_ = actionId;
    return insert(std::move(item), beforeId);
}

ICuiMenuItem* ICuiMenu::CreateSeparator(const MaxGuid& id, const MaxGuid& beforeId)
{
    if (id.IsNull() || root_->HoldsId(id)) {
        return nullptr;
    }
    return insert(std::make_unique<ICuiMenuItem>(ICuiMenuItem::ItemType::Separator, id, MSTR()), beforeId);
}

// Takes ownership and returns a plain pointer that stays valid while the item is in the menu,
// since later insertions move only the owning pointers.
ICuiMenuItem* ICuiMenu::insert(std::unique_ptr<ICuiMenuItem> item, const MaxGuid& beforeId)
{
    // Only items of this menu count as a position. With items A, B and C, the id of B gives index
    // 1 and puts the new item between A and B; a null or unknown id gives -1 and appends.
    int before = beforeId.IsNull() ? -1 : FindItemIndex(beforeId);
    auto at = before >= 0 ? items_.begin() + before : items_.end();
    return items_.insert(at, std::move(item))->get();
}

// Searches depth first, starting with this menu itself; ids of actions and separators are not
// considered, unlike in HoldsId.
ICuiMenu* ICuiMenu::FindMenu(const MaxGuid& id)
{
    if (id_ == id) {
        return this;
    }
    for (const auto& item : items_) {
        if (item->GetSubMenu() != nullptr) {
            if (ICuiMenu* found = item->GetSubMenu()->FindMenu(id)) {
                return found;
            }
        }
    }
    return nullptr;
}

bool ICuiMenu::HoldsId(const MaxGuid& id) const
{
    if (id_ == id) {
        return true;
    }
    for (const auto& item : items_) {
        if (item->GetId() == id || (item->GetSubMenu() != nullptr && item->GetSubMenu()->HoldsId(id))) {
            return true;
        }
    }
    return false;
}

ICuiMenuManager& ICuiMenuManager::Instance()
{
    static ICuiMenuManager manager;
    return manager;
}

MaxGuid ICuiMenuManager::MainMenuBarId() { return MaxGuid("b4779ebb-a6f0-4815-9777-57c01c0b584c"); }

ICuiMenu* ICuiMenuManager::GetMenuById(const MaxGuid& id) { return id.IsNull() ? nullptr : mainMenuBar_->FindMenu(id); }

void ICuiMenuManager::ResetToDefault()
{
    // Replaces the whole tree, so pointers to earlier menus and items no longer hold after this
    // call.
    mainMenuBar_ = std::make_unique<ICuiMenu>(MainMenuBarId(), MSTR(u"Main Menu Bar"));
    // The host's own menus, with ids of the stand-in.
    const struct {
        const char* id;
        const MCHAR* title;
    } hostMenus[] = {
        {"7e4a0001-0000-4000-8000-000000000001", u"&File"},
        {"7e4a0001-0000-4000-8000-000000000002", u"&Edit"},
        {"7e4a0001-0000-4000-8000-000000000003", u"&Tools"},
        {"7e4a0001-0000-4000-8000-000000000004", u"&Rendering"},
        {"7e4a0001-0000-4000-8000-000000000005", u"&Scripting"},
        {"7e4a0001-0000-4000-8000-000000000006", u"&Help"},
    };
    for (const auto& menu : hostMenus) {
        mainMenuBar_->CreateSubMenu(MaxGuid(menu.id), menu.title);
    }
}

std::string ICuiMenuManager::Describe() const
{
    std::string out;
    describe(*mainMenuBar_, 0, out);
    return out;
}

} // namespace MaxSDK::CUI
