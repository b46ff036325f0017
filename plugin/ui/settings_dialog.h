// The settings dialog: the engine for the next start, the default output
// size of newly loaded graphs and its lock, the engine's memory budget and
// CPU cores, the plug-in version and the render-compatibility dialog. It
// edits its own copy of the renderer settings and hands the copy to the
// settings singleton only on Apply.
#pragma once

#include "plugin/core/renderer_settings.h"

#include <QDialog>
#include <QLabel>

#include <memory>

class QComboBox;
class QResizeEvent;

namespace Zel::Max::UI::Dialogs {

namespace Form {
struct SettingsDialog;
}

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    SettingsDialog();
    ~SettingsDialog() override;

    // The copy the controls edit.
    const RendererSettings& EditedSettings() const { return settings_; }

public slots:
    void EngineSelectionChanged(int index);
    void ApplySettingsChanges();
    void CancelSettingsChanges();
    void XResolutionChanged(int index);
    void YResolutionChanged(int index);
    void MemoryBudgetChanged(int value);
    void CPUBudgetChanged(int value);
    void LockRatioToggled(bool on);
    void OpenRenderCompatibilityDialog();

protected:
    // Places both value labels again for the new width.
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillResolutionCombo(QComboBox* combo);
    void UpdateRestartNotice();

    QLabel coreCountLabel_;
    QLabel memoryLabel_;
    std::unique_ptr<Form::SettingsDialog> form_;
    RendererSettings settings_;
};

} // namespace Zel::Max::UI::Dialogs
