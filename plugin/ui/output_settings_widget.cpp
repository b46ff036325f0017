/*
 * Keeps the two size lists, the graph's size input and the node's lock flag in step. A list
 * choice, checking the lock box and a script call all end in StoreSize, which writes base-2
 * logarithms to the input and queues a render. The panel may outlive its node and input, so both
 * are looked up again before later use. Construction order matters: the form is built, the lists
 * are filled, the stored size is shown, and the lock box is set last.
 */
#include "plugin/ui/output_settings_widget.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "plugin/core/output_cache.h"
#include "plugin/core/qt_text.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/bake_format_dialog.h"
#include "plugin/ui/combo_box_edit_widget.h"
#include "plugin/ui/graph_node_lookup.h"

#include <maxexceptions.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace Zel::Max::UI::Widgets {

namespace Form {

// The panel's form, built in code.
struct OutputSettings {
    QGridLayout* gridLayout_2 = nullptr;
    QGridLayout* gridLayout = nullptr;
    QCheckBox* ratioCheckbox = nullptr;
    QLabel* label = nullptr;
    ComboBoxEditWidget* widthCombo = nullptr;
    QLabel* label2 = nullptr;
    ComboBoxEditWidget* heightCombo = nullptr;
    QPushButton* bakeButton = nullptr;

    void setupUi(QWidget* panel);
    void retranslateUi(QWidget* panel);

private:
    ComboBoxEditWidget* sizeCombo(QWidget* panel, const char* name, int row);
};

// Puts the list in column 1 of the given row, beside its label in column 0. gridLayout must
// already exist when this is called.
ComboBoxEditWidget* OutputSettings::sizeCombo(QWidget* panel, const char* name, int row)
{
    auto* combo = new ComboBoxEditWidget(panel);
    combo->setObjectName(name);
    combo->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
    combo->setMinimumSize(QSize(100, 0));
    gridLayout->addWidget(combo, row, 1, 1, 1);
    return combo;
}

void OutputSettings::setupUi(QWidget* panel)
{
    if (panel->objectName().isEmpty()) {
        panel->setObjectName("OutputSettings");
    }
    panel->setEnabled(true);
    panel->resize(342, 280);
    panel->setLayoutDirection(Qt::LeftToRight);
    gridLayout_2 = new QGridLayout(panel);
    gridLayout_2->setObjectName("gridLayout_2");
    gridLayout = new QGridLayout();
    gridLayout->setObjectName("gridLayout");
    gridLayout->setContentsMargins(3, 3, 3, 6);

    ratioCheckbox = new QCheckBox(panel);
    ratioCheckbox->setObjectName("ratioCheckbox");
    ratioCheckbox->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addWidget(ratioCheckbox, 0, 1, 1, 1);

    label = new QLabel(panel);
    label->setObjectName("label");
    label->setMaximumSize(QSize(QWIDGETSIZE_MAX, 20));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout->addWidget(label, 1, 0, 1, 1);
    widthCombo = sizeCombo(panel, "widthCombo", 1);

    label2 = new QLabel(panel);
    label2->setObjectName("label2");
    label2->setMinimumSize(QSize(10, 10));
    label2->setMaximumSize(QSize(QWIDGETSIZE_MAX, 20));
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout->addWidget(label2, 2, 0, 1, 1);
    heightCombo = sizeCombo(panel, "heightCombo", 2);

    bakeButton = new QPushButton(panel);
    bakeButton->setObjectName("bakeButton");
    bakeButton->setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    bakeButton->setMinimumSize(QSize(100, 30));
    gridLayout->addWidget(bakeButton, 3, 0, 1, 2);
    gridLayout_2->addLayout(gridLayout, 0, 0, 1, 1);

    retranslateUi(panel);

    // These string connections are matched at run time, so renaming a slot still compiles and
    // fails only when the panel is made. activated is emitted for a user's choice but not for
    // setCurrentIndex, so code can change the lists without re-entering the slots. toggled is also
    // emitted when setChecked changes the state.
    QObject::connect(ratioCheckbox, SIGNAL(toggled(bool)), panel, SLOT(LockRatioChanged(bool)));
    QObject::connect(widthCombo, SIGNAL(activated(int)), panel, SLOT(WidthComboSelectionChanged(int)));
    QObject::connect(heightCombo, SIGNAL(activated(int)), panel, SLOT(HeightComboSelectionChanged(int)));
    QObject::connect(bakeButton, SIGNAL(pressed()), panel, SLOT(OnBakeOutputs()));
    QMetaObject::connectSlotsByName(panel);
}

void OutputSettings::retranslateUi(QWidget* panel)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("OutputSettings", text); };
    panel->setWindowTitle(tr("Form"));
    ratioCheckbox->setText(tr("Lock Ratio"));
    label->setText(tr("Width:"));
    label2->setText(tr("Height:"));
    bakeButton->setText(tr("Bake Outputs"));
}

} // namespace Form

namespace {

using OutputSizeInput = Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>;

// The limits are exponents, like the values in the input, so list entries and stored sizes compare
// without conversion.
constexpr int kSmallestSizeLog2 = 5;   // 32
constexpr int kLargestCpuSizeLog2 = 12; // 4096
constexpr int kLargestGpuSizeLog2 = 13; // 8192

const MCHAR* const kBadWidthText =
    u"Invalid width value passed to ouputsize property - Values must be a power of two.";
const MCHAR* const kBadHeightText =
    u"Invalid height value passed to ouputsize property - Values must be a power of two.";

// value & (value - 1) clears the lowest set bit, which leaves zero only for a power of two: 64 &
// 63 is 0, but 96 & 95 is 64. Zero would pass that test too, hence the check for a positive value.
bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// Counts the halvings until nothing is left: 256 gives 8 and 1 gives 0. The value must be
// positive, which SetOutputSize checks first; a negative one keeps its sign when shifted, and the
// loop would not end.
int Log2(int powerOfTwo)
{
    int log2 = 0;
    while ((powerOfTwo >>= 1) != 0) {
        ++log2;
    }
    return log2;
}

// The text of 2 to the power `log2`, at most the largest size the list
// offers; empty (a text no list holds) for a negative power, so a value
// outside the lists never shifts past the width of an int.
QString SizeText(int log2, int largestLog2)
{
    if (log2 < 0) {
        return QString();
    }
    return QString::number(1 << std::min(log2, largestLog2));
}

// Selects the entry with exactly that text; a text the list lacks leaves it.
void ShowText(QComboBox& combo, const QString& text)
{
    const int index = combo.findText(text, Qt::MatchExactly);
    if (index >= 0) {
        combo.setCurrentIndex(index);
    }
}

// Reads the exponent that FillSizeLists stored as the entry's data, so "1024" gives 10. Without a
// current entry the data is an empty variant and the result is 0.
int CurrentLog2(const QComboBox& combo) { return static_cast<int>(combo.currentData().toDouble()); }

} // namespace

OutputSettingsWidget::OutputSettingsWidget(Korvane::InputInstanceBase* outputSize)
    : form_(new Form::OutputSettings), input_(outputSize)
{
    form_->setupUi(this);
    if (input_ != nullptr) {
        node_ = CurrentGraphNodeHandle(Nodes::GraphNode::GraphNodeFromGraphInstance(input_->parent()));
    }
    FillSizeLists();
    // The largest exponent follows from the number of entries, so the lists must be filled by now:
    // 8 entries from 32 upwards give 8 - 1 + 5 = 12, which is 4096.
    const int largest = form_->widthCombo->count() - 1 + kSmallestSizeLog2;
    if (auto* size = dynamic_cast<OutputSizeInput*>(input_)) {
        ShowText(*form_->widthCombo, SizeText(size->value().x, largest));
        ShowText(*form_->heightCombo, SizeText(size->value().y, largest));
    }
    Nodes::GraphNode* node = Node();
    // Checking the box squares the size (LockRatioChanged).
    form_->ratioCheckbox->setChecked(node != nullptr && node->GetLockResolution());
    if (node != nullptr) {
        node->QueueGraphNodeRender();
    }
    if (input_ != nullptr) {
        const QString tip = QString::fromUtf8(input_->desc()->description.c_str());
        form_->widthCombo->setToolTip(tip);
        form_->heightCombo->setToolTip(tip);
    }
}

OutputSettingsWidget::~OutputSettingsWidget() = default;

Nodes::GraphNode* OutputSettingsWidget::Node() const { return GraphNodeByHandle(node_); }

// input_ is only compared with the addresses in the current graph, not dereferenced, so the test
// also works after the input has been destroyed. Callers outside the constructor use this method
// instead of the member.
Korvane::InputInstanceBase* OutputSettingsWidget::Input() const
{
    Nodes::GraphNode* node = Node();
    const Korvane::GraphInstance* graph = node != nullptr ? node->GetCurrentGraphInstance() : nullptr;
    if (graph == nullptr || input_ == nullptr) {
        return nullptr;
    }
    const auto& inputs = graph->inputs();
    return std::find(inputs.begin(), inputs.end(), input_) != inputs.end() ? input_ : nullptr;
}

// Both lists get the same entries in the same order, which ComboChosen relies on when it applies
// one index to both. The engine is read once, while the panel is built, so a later engine change
// does not alter the lists.
void OutputSettingsWidget::FillSizeLists()
{
    const bool gpu = EngineInUseRaw(GetRenderService().Settings()) == kEngineGpu;
    const int largest = gpu ? kLargestGpuSizeLog2 : kLargestCpuSizeLog2;
    for (QComboBox* combo : {static_cast<QComboBox*>(form_->widthCombo), static_cast<QComboBox*>(form_->heightCombo)}) {
        for (int log2 = kSmallestSizeLog2; log2 <= largest; ++log2) {
            combo->addItem(QString::number(1 << log2), static_cast<double>(log2));
        }
    }
}

// x and y are exponents, not pixels: 1024 x 512 arrives as (10, 9). The cast gives null both for a
// vanished input and for one of another type, and then nothing is written.
void OutputSettingsWidget::StoreSize(int x, int y)
{
    if (auto* size = dynamic_cast<OutputSizeInput*>(Input())) {
        size->setValue(Korvane::Math::Vector2<int> {x, y});
    }
    if (Nodes::GraphNode* node = Node()) {
        node->QueueGraphNodeRender();
    }
}

void OutputSettingsWidget::ComboChosen(bool width, int index)
{
    if (Input() == nullptr) {
        return;
    }
    QComboBox* chosen = width ? form_->widthCombo : form_->heightCombo;
    QComboBox* other = width ? form_->heightCombo : form_->widthCombo;
    chosen->setCurrentIndex(index);
    // The same index means the same size in both lists: index 5 is exponent 10, so 1024, on either
    // side. Setting it here does not emit activated, so the other list's slot does not run in
    // turn.
    if (form_->ratioCheckbox->isChecked()) {
        other->setCurrentIndex(index);
    }
    StoreSize(CurrentLog2(*form_->widthCombo), CurrentLog2(*form_->heightCombo));
}

void OutputSettingsWidget::WidthComboSelectionChanged(int index) { ComboChosen(true, index); }

void OutputSettingsWidget::HeightComboSelectionChanged(int index) { ComboChosen(false, index); }

// Runs for a user's click and also from the constructor when the node is already locked. Clearing
// the box only clears the node's flag; the size stays as it is.
void OutputSettingsWidget::LockRatioChanged(bool checked)
{
    Nodes::GraphNode* node = Node();
    if (node != nullptr) {
        node->SetLockResolution(checked ? 1 : 0);
    }
    if (!checked) {
        return;
    }
    // The larger side wins: 512 x 2048 has exponents 9 and 11, so both lists change to 2048 and
    // the input gets (11, 11).
    const int larger = std::max(CurrentLog2(*form_->widthCombo), CurrentLog2(*form_->heightCombo));
    const QString text = QString::number(1 << larger);
    ShowText(*form_->widthCombo, text);
    ShowText(*form_->heightCombo, text);
    StoreSize(larger, larger);
}

void OutputSettingsWidget::SetOutputSize(int width, int height)
{
    // Both sizes are checked before anything changes, so a refused call
    // leaves lists and input as they were.
    if (!IsPowerOfTwo(width)) {
        throw MAXException(kBadWidthText, 0);
    }
    if (!IsPowerOfTwo(height)) {
        throw MAXException(kBadHeightText, 0);
    }
    int x = Log2(width);
    int y = Log2(height);
    // Locked, the larger side is rendered too, so the lists show the size
    // the outputs get.
    if (form_->ratioCheckbox->isChecked()) {
        // With the lock on, 1024 x 256 gives 10 and 8, and both become 10.
        x = y = std::max(x, y);
    }
    ShowText(*form_->widthCombo, QString::number(1 << x));
    ShowText(*form_->heightCombo, QString::number(1 << y));
    StoreSize(x, y);
}

void OutputSettingsWidget::OnBakeOutputs()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Bake Quintaria Outputs", QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return;
    }
    // A result of 0 from the format dialog ends the bake before any output is written, just as an
    // empty folder name does above.
    QString extension;
    if (Dialogs::BakeFormatDialog::Ask(extension) == 0) {
        return;
    }
    // The node is looked up only after both dialogs have closed, because events keep running while
    // they are open and the node can be deleted meanwhile.
    Nodes::GraphNode* node = Node();
    if (node == nullptr) {
        return;
    }
    // A bake refused by the output cache (its folder went meanwhile) is
    // shown here: an exception must not leave a Qt slot.
    try {
        GetOutputCache()->BakeAllQuintariaOutputs(*node, FromQString(folder), FromQString(extension));
    } catch (const MAXException& error) {
        QMessageBox::warning(this, "Bake Quintaria Outputs", ToQString(error.message));
    }
}

} // namespace Zel::Max::UI::Widgets
