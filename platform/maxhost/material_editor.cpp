#include "material_editor.h"

#include <maxapi.h>

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace MaxHost {

MaterialEditor::MaterialEditor(MtlBase& map)
{
    dialog_ = map.CreateParamDlg(GetCOREInterface()->GetMAXHWnd(), &stack_);
    open_ = true;
}

MaterialEditor::~MaterialEditor() { Close(); }

void MaterialEditor::SetTime(TimeValue t)
{
    GetCOREInterface()->SetTime(t);
    if (open_ && dialog_ != nullptr) {
        dialog_->SetTime(t);
    }
}

void MaterialEditor::Close()
{
    if (!open_) {
        return;
    }
    open_ = false;
    if (dialog_ != nullptr) {
        ParamDlg* dialog = dialog_;
        dialog_ = nullptr;
        dialog->DeleteThis();
    }
}

std::vector<std::filesystem::path> MaterialEditor::SavePages(const std::filesystem::path& folder,
                                                             const std::string& prefix)
{
    std::vector<std::filesystem::path> files;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < stack_.NumPages(); ++i) {
        QWidget* page = stack_.PageAt(i).widget.data();
        if (page == nullptr || page->isHidden()) {
            continue;
        }
        page->adjustSize();
        std::filesystem::path file = folder / (prefix + std::to_string(i) + ".png");
        if (page->grab().save(QString::fromStdString(file.string()))) {
            files.push_back(file);
        }
    }
    return files;
}

} // namespace MaxHost
