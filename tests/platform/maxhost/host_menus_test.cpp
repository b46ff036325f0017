// A plug-in's menu built when the host announces its menus, read back from
// the recorded menu tree, and its commands run through the action manager.
#include "host_menus.h"
#include "host_form.h"
#include "plugin_module.h"

#include <max.h>

#include <gtest/gtest.h>

namespace {

// Drives a plug-in module through load, initialise, shutdown and unload, and compares the text
// that BuildMenus returns at each stage, while the action manager runs the commands behind the
// items. The second test works on the menu manager directly: how ids are parsed, and which new
// entries are refused. Both tests share one menu manager instance, so the second resets it before
// and after its own changes. The id below is 32343 in decimal, the number before the slash in the
// expected action lines.
constexpr ActionTableId kTableId = 0x7E57;

TEST(MaxHostMenus, TestPluginBuildsItsSubMenuWithActionItemsAtTheirPositions)
{
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(hostForm(QNT_TEST_PLUGIN))) << plugin.Error();
    auto actionsRun = reinterpret_cast<int (*)(int)>(GetProcAddress(plugin.Module(), "TestPluginActionsRun"));
    auto starts = reinterpret_cast<int (*)()>(GetProcAddress(plugin.Module(), "TestPluginUtilityStarts"));
    auto stops = reinterpret_cast<int (*)()>(GetProcAddress(plugin.Module(), "TestPluginUtilityStops"));
    // The counters are looked up by exported name, so a null pointer must stop the test before the
    // first call through it.
    ASSERT_TRUE(actionsRun && starts && stops);

    // Before initialisation nothing listens: the host's own menus only.
    const std::string hostOnly = MaxHost::BuildMenus();
    EXPECT_EQ(hostOnly.find("Test Tools"), std::string::npos);

    ASSERT_EQ(plugin.Initialize(), TRUE);
    EXPECT_EQ(starts(), 1);
    IActionManager* actions = GetCOREInterface()->GetActionManager();
    ActionTable* table = actions->FindTable(kTableId);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Count(), 2);
    MSTR text;
    // With two entries, 2 can only be a command id, whereas the 0 further down is a position in
    // the table.
    table->GetAction(2)->GetDescriptionText(text);
    EXPECT_EQ(text.str(), u"Runs the second command");
    (*table)[0]->GetCategoryText(text);
    EXPECT_EQ(text.str(), u"TestActions");
    EXPECT_EQ(table->GetIcon(1), nullptr);
    EXPECT_EQ(actions->ExecuteAction(kTableId, 1), FALSE); // no callback before the menu is built

    const std::string built = MaxHost::BuildMenus();
    const std::string expected =
        "1 menu 7e4a0001-0000-4000-8000-000000000001 \"&File\"\n"
        "2 menu 7e4a0001-0000-4000-8000-000000000002 \"&Edit\"\n"
        "3 menu 7e4a0001-0000-4000-8000-000000000003 \"&Tools\"\n"
        "4 menu 7e4a0001-0000-4000-8000-000000000004 \"&Rendering\"\n"
        "5 menu 7e4a0001-0000-4000-8000-000000000005 \"&Scripting\"\n"
        "6 menu a1b2c3d4-0000-4000-8000-00000000beef \"Test Tools\"\n"
        "  1 action a1b2c3d4-0000-4000-8000-000000000001 \"Run First...\" 32343/1\n"
        "  2 action a1b2c3d4-0000-4000-8000-000000000003 \"First Again\" 32343/1\n"
        "  3 action a1b2c3d4-0000-4000-8000-000000000002 \"Second\" 32343/2\n"
        "7 menu 7e4a0001-0000-4000-8000-000000000006 \"&Help\"\n";
    EXPECT_EQ(built, expected);

    // The table is active: a menu item runs its command through the callback.
    auto* menu = MaxSDK::CUI::ICuiMenuManager::Instance().GetMenuById(MaxSDK::MaxGuid(u"{A1B2C3D4-0000-4000-8000-00000000BEEF}"));
    ASSERT_NE(menu, nullptr);
    // GetItem counts from zero, so 2 is the third line, "Second" with 32343/2. The FALSE from
    // running it does not mean that nothing ran: the counter of command 2 stands at 1 afterwards.
    const MaxSDK::CUI::ICuiMenuItem* second = menu->GetItem(2);
    EXPECT_EQ(actions->ExecuteAction(second->GetActionTableId(), second->GetActionId()), FALSE);
    EXPECT_EQ(actions->ExecuteAction(kTableId, 1), TRUE);
    // Command 1 was also tried before the menu was built; a count of 1 shows that the earlier try
    // ran nothing.
    EXPECT_EQ(actionsRun(1), 1);
    EXPECT_EQ(actionsRun(2), 1);

    // Each announcement starts again from the host's menus: no double menu.
    EXPECT_EQ(MaxHost::BuildMenus(), expected);

    EXPECT_EQ(plugin.Shutdown(), TRUE);
    EXPECT_EQ(stops(), 1);
    // The module is still loaded here, so it is the shutdown, not the unload, that takes its menu
    // away.
    EXPECT_EQ(MaxHost::BuildMenus(), hostOnly);
    plugin.Unload();
    // The exported functions fetched at the start lie in the module and must not be called from
    // here on.
    EXPECT_EQ(actions->FindTable(kTableId), nullptr);
}

TEST(MaxHostMenus, MenuIdsAreUniqueAndUnknownPositionsAppend)
{
    using MaxSDK::MaxGuid;
    EXPECT_TRUE(MaxGuid("not a guid").IsNull());
    EXPECT_TRUE(MaxGuid(u"b4779ebb-a6f0-4815-9777-57c01c0b584").IsNull()); // one digit short
    EXPECT_EQ(MaxGuid("{B4779EBB-A6F0-4815-9777-57C01C0B584C}"), MaxSDK::CUI::ICuiMenuManager::MainMenuBarId());

    auto& manager = MaxSDK::CUI::ICuiMenuManager::Instance();
    manager.ResetToDefault();
    MaxSDK::CUI::ICuiMenu* bar = manager.GetMainMenuBar();
    const MaxGuid id("11111111-2222-4333-8444-555555555555");
    MaxSDK::CUI::ICuiMenu* menu = bar->CreateSubMenu(id, u"Mine", MaxGuid("99999999-0000-4000-8000-000000000000"));
    ASSERT_NE(menu, nullptr);
    // The position asked for names no item of the bar, so the new menu comes last.
    EXPECT_EQ(bar->FindItemIndex(id), bar->NumItems() - 1);
    EXPECT_EQ(bar->CreateSubMenu(id, u"Again"), nullptr);
    // The id is refused inside the new menu too, because it already belongs to that menu itself.
    EXPECT_EQ(menu->CreateAction(id, 1, 1, u"Same id"), nullptr);
    EXPECT_EQ(menu->CreateAction(MaxGuid(), 1, 1, u"Nil id"), nullptr);
    EXPECT_NE(menu->CreateSeparator(MaxGuid("11111111-2222-4333-8444-000000000001")), nullptr);
    EXPECT_EQ(manager.GetMenuById(id), menu);
    manager.ResetToDefault();
    EXPECT_EQ(manager.GetMenuById(id), nullptr);
}

} // namespace
