// What the user-interface suites share: the staged plug-in loaded once per
// process, started with a settings file and its menu built, its commands run
// as menu items run them, and the dialogs it opens found and answered.
#pragma once

#include "staged_plugin.h"
#include "../../support/widget_screenshot.h"

#include "host_menus.h"

#include <actiontable.h>

#include <QApplication>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

namespace PluginTest {

constexpr ActionTableId kTableId = 0x1FFB33E0;

// The plug-in's action table as the host registered it.
ActionTable* Table();
// Runs a command as its menu item does.
BOOL RunCommand(int command);
// The install root the plug-in computes: its folder followed by "../".
std::u16string InstallRoot();

// The plug-in started with a settings file and a GPU switch and its menu
// built (which activates its action table); shut down when the object goes.
class StartedPlugin {
public:
    explicit StartedPlugin(const std::string& settings, bool gpu = false);
    ~StartedPlugin();
    StartedPlugin(const StartedPlugin&) = delete;
    StartedPlugin& operator=(const StartedPlugin&) = delete;

    // Shuts down (the settings file is written) and answers the file.
    std::string Shutdown();
    const HostFolders& Folders() const { return folders_; }
    const std::string& Menus() const { return menus_; }

private:
    HostFolders folders_;
    std::string menus_;
    bool running_ = true;
};

// The top-level widget with that object name, null when none.
QWidget* FindTopLevelWidget(const QString& name);
template <typename T>
T* FindTopLevel(const QString& name)
{
    return qobject_cast<T*>(FindTopLevelWidget(name));
}
int CountTopLevels(const QString& name);

// Calls `answer` with the active modal widget as soon as one shows; gives
// up after five seconds. The widget must close within twenty seconds of its
// answer, or the test fails and the modals still open are closed.
void AnswerModal(std::function<void(QWidget*)> answer);

using TestSupport::GrabAndCheck;

} // namespace PluginTest
