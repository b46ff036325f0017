#include "ui_test_support.h"


#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <chrono>

namespace PluginTest {

ActionTable* Table() { return IActionManager::Instance().FindTable(kTableId); }

BOOL RunCommand(int command) { return IActionManager::Instance().ExecuteAction(kTableId, command); }

std::u16string InstallRoot() { return HostForm(StagedPlugin().parent_path()) + u"\\../"; }

StartedPlugin::StartedPlugin(const std::string& settings, bool gpu)
{
    HostControl::SetGpuPresent(gpu);
    folders_.WriteSettings("[Quintaria Renderer Settings]\r\n" + settings);
    ScriptEngineControl::Reset();
    EXPECT_EQ(Plugin().Initialize(), TRUE);
    menus_ = MaxHost::BuildMenus();
}

StartedPlugin::~StartedPlugin()
{
    if (running_) {
        Shutdown();
    }
    HostControl::SetGpuPresent(false);
}

std::string StartedPlugin::Shutdown()
{
    running_ = false;
    EXPECT_EQ(Plugin().Shutdown(), TRUE);
    return folders_.ReadSettings();
}

QWidget* FindTopLevelWidget(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name) {
            return widget;
        }
    }
    return nullptr;
}

int CountTopLevels(const QString& name)
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += widget->objectName() == name ? 1 : 0;
    }
    return count;
}

void AnswerModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && std::chrono::steady_clock::now() < deadline) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (modal == nullptr) {
            ADD_FAILURE() << "no modal dialog showed";
            return;
        }
        answer(modal);
    });
    timer->start(10);
}

} // namespace PluginTest
