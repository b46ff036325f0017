/*
 * Starts and stops the shared plug-in around a test, and answers its modal dialogs from timers,
 * because a dialog's exec() holds up the test's own code until it closes. AnswerModal therefore
 * has to be called before the command that opens the dialog; its timer fires inside the dialog's
 * event loop, sets a second timer to watch for the closing, and then runs the answer.
 */
#include "ui_test_support.h"


#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace PluginTest {

ActionTable* Table() { return IActionManager::Instance().FindTable(kTableId); }

BOOL RunCommand(int command) { return IActionManager::Instance().ExecuteAction(kTableId, command); }

// For a plug-in at /a/plug/x.dll this is \a\plug\../ with the mixed separators kept, as text and
// not a resolved path.
std::u16string InstallRoot() { return HostForm(StagedPlugin().parent_path()) + u"\\../"; }

StartedPlugin::StartedPlugin(const std::string& settings, bool gpu)
{
    // The GPU switch and the settings file have to be in place before Initialize runs, and the
    // menus are built only after it.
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
    // Cleared first so that the destructor does not shut the plug-in down a second time.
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

namespace {

// Rejects (or closes) every modal widget still open, the top one first, so
// the event loops of their exec() calls return.
void CloseOpenModals()
{
    // Bounded, since a widget may refuse to close and would then stay the active modal for good.
    for (int i = 0; i < 16; ++i) {
        QWidget* top = QApplication::activeModalWidget();
        if (top == nullptr) {
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(top)) {
            dialog->reject();
        } else {
            top->close();
        }
    }
}

// A dialog that stays open after its answer (an answer the dialog refused)
// would keep the test inside the dialog's own event loop for good: after
// twenty seconds the test fails and every modal still open is closed.
void ExpectClosedAfterAnswer(QWidget* modal)
{
    auto* timer = new QTimer;
    // Becomes null if the dialog is deleted, which then counts as closed.
    const QPointer<QWidget> watched(modal);
    const QString title = modal->windowTitle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QObject::connect(timer, &QTimer::timeout, [timer, watched, title, deadline] {
        const bool open = watched != nullptr && watched->isVisible();
        if (open && std::chrono::steady_clock::now() < deadline) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (open) {
            ADD_FAILURE() << "the dialog \"" << title.toStdString() << "\" stayed open after its answer";
            CloseOpenModals();
        }
    });
    timer->start(20);
}

} // namespace

void AnswerModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && std::chrono::steady_clock::now() < deadline) {
            return;
        }
        // Stopped before the answer runs: an answer that spins the event loop would otherwise let
        // this timer fire again and answer twice. Deletion is deferred because the timer is still
        // emitting its signal.
        timer->stop();
        timer->deleteLater();
        if (modal == nullptr) {
            ADD_FAILURE() << "no modal dialog showed";
            return;
        }
        // The watch starts first because the answer may itself enter an event loop or delete the
        // dialog.
        ExpectClosedAfterAnswer(modal);
        answer(modal);
    });
    timer->start(10);
}

} // namespace PluginTest
