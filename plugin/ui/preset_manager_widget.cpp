/*
 * Shows the preset names of a graph texture map in a list and turns button presses and
 * double-clicks into calls on the node's parameter manager. Form::Presets builds the widgets and
 * connects them to the panel's slots; AcceptParamBlock then ties the panel to its node and fills
 * the list. The slots other than import take what they need from the list or a dialog and give
 * PostToNode a small function, which runs later on the main thread. Import sets a parameter of the
 * presets block directly instead. The list holds text alone; the presets stay with the manager.
 */
#include "plugin/ui/preset_manager_widget.h"

#include "plugin/core/main_thread_task_functor.h"
#include "plugin/core/qt_text.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/graph_node_param_blocks.h"
#include "plugin/ui/graph_node_lookup.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace Zel::Max::UI::Widgets {

namespace Form {

// The panel's form, built in code: the list and, beside it, the buttons.
struct Presets {
    // The outer grid: the list in column 0 and gridLayout, with the buttons, in column 1. Widgets
    // and layouts belong to the panel through Qt's parent links, so this struct deletes nothing.
    QGridLayout* gridLayout_2 = nullptr;
    QListWidget* listWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    // Create Preset. Of the other numbered buttons, pushButton_2 is Save Preset, pushButton_4
    // Remove All Presets and pushButton_5 Remove Selected Preset.
    QPushButton* pushButton_3 = nullptr;
    QPushButton* ImportPresetsButton = nullptr;
    QPushButton* pushButton_2 = nullptr;
    QPushButton* ExportPresetsButton = nullptr;
    QPushButton* pushButton_4 = nullptr;
    QPushButton* pushButton_5 = nullptr;

    void setupUi(QWidget* panel);
    void retranslateUi(QWidget* panel);

private:
    QPushButton* button(QWidget* panel, const char* name, int row);
};

// Makes a button and puts it in the given row of gridLayout, which must exist by then. The object
// name matters: connectSlotsByName() finds the import and export buttons by it.
QPushButton* Presets::button(QWidget* panel, const char* name, int row)
{
    auto* button = new QPushButton(panel);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    button->setMinimumSize(QSize(120, 28));
    gridLayout->addWidget(button, row, 0, 1, 1);
    return button;
}

void Presets::setupUi(QWidget* panel)
{
    if (panel->objectName().isEmpty()) {
        panel->setObjectName("Presets");
    }
    panel->resize(407, 224);
    gridLayout_2 = new QGridLayout(panel);
    gridLayout_2->setObjectName("gridLayout_2");
    // -1 leaves the left and right margins to the style.
    gridLayout_2->setContentsMargins(-1, 12, -1, 12);
    listWidget = new QListWidget(panel);
    listWidget->setObjectName("listWidget");
    listWidget->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    listWidget->setStyleSheet(QString());
    listWidget->setFrameShape(QFrame::StyledPanel);
    listWidget->setSelectionRectVisible(true);
    gridLayout_2->addWidget(listWidget, 0, 0, 1, 1);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName("gridLayout");
    pushButton_3 = button(panel, "pushButton_3", 0);
    ImportPresetsButton = button(panel, "ImportPresetsButton", 1);
    pushButton_2 = button(panel, "pushButton_2", 2);
    ExportPresetsButton = button(panel, "ExportPresetsButton", 3);
    pushButton_4 = button(panel, "pushButton_4", 7);
    pushButton_5 = button(panel, "pushButton_5", 8);
    gridLayout_2->addLayout(gridLayout, 0, 1, 1, 1);

    // Has to come before the width loop below, because sizeHint() is measured from the texts set
    // here.
    retranslateUi(panel);
    // At least 120 pixels, and as wide as the button's text needs: at the
    // panel's 407 pixels the list would otherwise squeeze the longest texts.
    for (QPushButton* each : {pushButton_3, ImportPresetsButton, pushButton_2, ExportPresetsButton, pushButton_4,
                              pushButton_5}) {
        // A hint of 96 gives 120; a hint of 168 stays 168.
        each->setMinimumWidth(std::max(120, each->sizeHint().width()));
    }

    // These connections are matched by text at run time: after a slot is renamed in the class,
    // this still compiles but no longer calls it.
    QObject::connect(pushButton_3, SIGNAL(pressed()), panel, SLOT(CreatePresetPressed()));
    QObject::connect(pushButton_2, SIGNAL(pressed()), panel, SLOT(ApplySelectedPresetPressed()));
    QObject::connect(pushButton_4, SIGNAL(pressed()), panel, SLOT(RemoveAllPresetPressed()));
    QObject::connect(pushButton_5, SIGNAL(pressed()), panel, SLOT(RemoveSelectedPresetPressed()));
    QObject::connect(listWidget, SIGNAL(itemDoubleClicked(QListWidgetItem*)), panel,
                     SLOT(SelectionDoubleClicked(QListWidgetItem*)));
    // Connects on_ImportPresetsButton_clicked and on_ExportPresetsButton_clicked to the children
    // whose object names stand between "on_" and "_clicked"; those two buttons have no connect()
    // above.
    QMetaObject::connectSlotsByName(panel);
}

void Presets::retranslateUi(QWidget* panel)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("Presets", text); };
    panel->setWindowTitle(tr("Form"));
    pushButton_3->setText(tr("Create Preset"));
    ImportPresetsButton->setText(tr("Import Preset"));
    pushButton_2->setText(tr("Save Preset"));
    ExportPresetsButton->setText(tr("Export Selected Presets"));
    pushButton_4->setText(tr("Remove All Presets"));
    pushButton_5->setText(tr("Remove Selected Preset"));
}

} // namespace Form

namespace {

QString Translated(const char* text) { return QCoreApplication::translate("Presets", text); }

// An item's text as the node names it: one wide character per UTF-8 byte.
MSTR NodeName(const QString& text) { return WStr::FromCStr(CStr(text.toUtf8().toStdString())); }

// A node's name as the list shows it: the low bytes read as UTF-8.
QString ListText(const MSTR& name) { return QString::fromUtf8(name.ToCStr().data()); }

// The casts go down the class hierarchy without a run-time check, so the owner has to be a
// GraphNode.
Nodes::GraphNode* AsGraphNode(ReferenceMaker* owner)
{
    return static_cast<Nodes::GraphNode*>(static_cast<BitmapTex*>(
        static_cast<Texmap*>(static_cast<MtlBase*>(static_cast<ReferenceTarget*>(owner)))));
}

} // namespace

// Goes from the node's presets block to its parameter map and on to the map's Qt widget. A null
// block or map gives null, and so does a widget of another class, through qobject_cast.
PresetManagerWidget* FindPresetManagerWidget(Nodes::GraphNode& node)
{
    IParamBlock2* block = node.GetParamBlockByID(Nodes::kPresetsBlockId);
    IParamMap2* map = block != nullptr ? block->GetMap() : nullptr;
    return map != nullptr ? qobject_cast<PresetManagerWidget*>(map->GetQtWidget()) : nullptr;
}

PresetManagerWidget::PresetManagerWidget() : form_(new Form::Presets)
{
    form_->setupUi(this);
    // Several names can be selected at once: export takes them all, while Remove Selected Preset
    // takes just the current item.
    form_->listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    form_->listWidget->setCursor(QCursor(Qt::ArrowCursor));
    // Renamed after setupUi() has connected by name; had the buttons carried these names earlier,
    // their two slots would have stayed unconnected.
    form_->ExportPresetsButton->setObjectName("Export Presets Button");
    form_->ImportPresetsButton->setObjectName("Import Presets Button");
}

// Defined here, where Form::Presets is complete, as unique_ptr needs that to delete the form.
PresetManagerWidget::~PresetManagerWidget() = default;

void PresetManagerWidget::AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block)
{
    if (owner == nullptr) {
        return;
    }
    Nodes::GraphNode* node = AsGraphNode(owner);
    // Stored before the presets are looked up, so the slots can find the node even when there are
    // no current presets and the list stays empty.
    node_ = Animatable::GetHandleByAnim(node);
    const auto* presets = node->GetParamManager().GetCurrentGraphPresets();
    if (presets == nullptr) {
        return;
    }
    // Import falls back on this block when the node gives none for the presets id.
    block_ = block;
    for (const auto& entry : *presets) {
        AddPresetName(entry.first);
    }
}

void PresetManagerWidget::AddPresetName(const MSTR& name) { form_->listWidget->addItem(ListText(name)); }

void PresetManagerWidget::ClearPresetNames() { form_->listWidget->clear(); }

void PresetManagerWidget::RemovePresetName(const MSTR& name)
{
    const QList<QListWidgetItem*> found = form_->listWidget->findItems(ListText(name), Qt::MatchExactly);
    // The item can be gone already, since the panel's own remove buttons take items out of the
    // list themselves.
    if (found.isEmpty()) {
        return;
    }
    QListWidgetItem* item = found.front();
    form_->listWidget->removeItemWidget(item);
    // Deleting the item is what takes it out of the list; removeItemWidget() merely drops a widget
    // set on it.
    delete item;
}

// The work must carry copies of what it needs, because the panel, its list items and the node can
// be gone before it runs. The task itself captures neither the panel nor a node pointer, just the
// handle and the function.
void PresetManagerWidget::PostToNode(std::function<void(Nodes::GraphNodeParamManager&)> work) const
{
    const AnimHandle handle = CurrentGraphNodeHandle(GraphNodeByHandle(node_));
    Util::PostToMainThread([handle, work = std::move(work)] {
        if (Nodes::GraphNode* node = GraphNodeByHandle(handle)) {
            work(node->GetParamManager());
        }
    });
}

void PresetManagerWidget::CreatePresetPressed()
{
    bool accepted = false;
    const QString name = QInputDialog::getText(this, Translated("Select Preset Name"), Translated("New Preset Name:"),
                                               QLineEdit::Normal, "Preset", &accepted);
    if (!accepted || name.isEmpty()) {
        return;
    }
    // The list is not touched here; the new name shows up when AddPresetName is called.
    PostToNode([label = NodeName(name)](Nodes::GraphNodeParamManager& manager) { manager.CreatePreset(label); });
}

void PresetManagerWidget::on_ImportPresetsButton_clicked()
{
    QString filter = Translated("Quintaria Preset (*.qntprs)");
    const QString path = QFileDialog::getOpenFileName(this, "Load Quintaria Preset File", QString(), filter, &filter);
    if (path.isEmpty()) {
        return;
    }
    // Looked up after the file dialog, not before: events are handled while the user chooses a
    // file, and the node can be deleted meanwhile.
    Nodes::GraphNode* node = GraphNodeByHandle(node_);
    if (node == nullptr) {
        return;
    }
    IParamBlock2* block = node->GetParamBlockByID(Nodes::kPresetsBlockId);
    if (block == nullptr) {
        block = block_;
    }
    if (block == nullptr) {
        return;
    }
    // The parameter's accessor imports the file at once.
    const MSTR file = FromQString(path);
    block->SetValue(Nodes::kImportPresetFilePathParam, 0, file.data(), 0);
}

// Slot of the button labelled Save Preset. No name is passed on, so which preset is updated is
// decided by the parameter manager and not by the selection in the list.
void PresetManagerWidget::ApplySelectedPresetPressed()
{
    PostToNode([](Nodes::GraphNodeParamManager& manager) { manager.UpdateSelectedPreset(); });
}

void PresetManagerWidget::on_ExportPresetsButton_clicked()
{
    const QList<QListWidgetItem*> selected = form_->listWidget->selectedItems();
    if (selected.isEmpty()) {
        QMessageBox::information(this, "Quintaria Export Preset", "There are currently no selected presets.",
                                 QMessageBox::Ok);
        return;
    }
    QString filter = Translated("Quintaria Preset (*.qntprs)");
    const QString path = QFileDialog::getSaveFileName(this, "Save Quintaria Preset File", QString(), filter, &filter);
    if (path.isEmpty()) {
        return;
    }
    // Turned into names here, so that the task holds strings of its own and no list items.
    std::vector<MSTR> labels;
    for (const QListWidgetItem* item : selected) {
        labels.push_back(NodeName(item->text()));
    }
    PostToNode([file = FromQString(path), labels](Nodes::GraphNodeParamManager& manager) {
        manager.ExportPresets(MaxSDK::Util::Path(file), labels);
    });
}

void PresetManagerWidget::RemoveAllPresetPressed()
{
    // The list is emptied at once; the presets themselves go when the task runs.
    form_->listWidget->clear();
    PostToNode([](Nodes::GraphNodeParamManager& manager) { manager.RemoveAllPresets(); });
}

void PresetManagerWidget::RemoveSelectedPresetPressed()
{
    // Only the current item, and only while it is selected: the current
    // item of a list whose selection was cleared is not what the user chose.
    QListWidgetItem* item = form_->listWidget->currentItem();
    if (item == nullptr || !item->isSelected()) {
        return;
    }
    form_->listWidget->removeItemWidget(item);
    // The lambda takes its copy of the name now, which has to happen before the item is deleted
    // below.
    PostToNode([label = NodeName(item->text())](Nodes::GraphNodeParamManager& manager) {
        manager.RemovePreset(label);
    });
    delete item;
}

void PresetManagerWidget::SelectionDoubleClicked(QListWidgetItem* item)
{
    if (item == nullptr) {
        return;
    }
    // The preset is passed by name, so the task does not depend on the item still being in the
    // list.
    PostToNode([label = NodeName(item->text())](Nodes::GraphNodeParamManager& manager) {
        manager.SelectPreset(label);
    });
}

} // namespace Zel::Max::UI::Widgets
