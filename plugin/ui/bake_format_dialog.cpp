/*
 * Builds a form of six exclusive radio buttons and turns the checked one into an extension text.
 * Ask creates the dialog, runs it and copies the text out. The constructor has the form create the
 * controls and connect each button's toggled signal to a slot of the dialog, and those slots all
 * end in Choose, which stores the text. The result is read from extension_, not from the buttons,
 * so the button checked at the start and the extension stored by the constructor must agree.
 */
#include "plugin/ui/bake_format_dialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace Zel::Max::UI::Dialogs {

namespace Form {

// The dialog's form, built in code: six radio buttons in a group box, OK
// and Cancel below.
struct bakeFormatDlg {
    // The form deletes none of these: each ends up below the dialog in Qt's parent tree and goes
    // with it.
    QGridLayout* gridLayout = nullptr;
    QGroupBox* groupBox = nullptr;
    QWidget* layoutWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    // The numbers do not follow the screen order: radioButton_2 (JPEG) stands above radioButton
    // (PNG).
    QRadioButton* radioButton_2 = nullptr;
    QRadioButton* radioButton = nullptr;
    QRadioButton* radioButton_3 = nullptr;
    QRadioButton* radioButton_4 = nullptr;
    QRadioButton* radioButton_5 = nullptr;
    QRadioButton* radioButton_6 = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

private:
    QRadioButton* formatButton(const char* name);
};

// Appends the button to the column and to the exclusive group, so the order of the calls is the
// order on screen. layoutWidget, buttonGroup and verticalLayout must exist before the first call.
QRadioButton* bakeFormatDlg::formatButton(const char* name)
{
    auto* button = new QRadioButton(layoutWidget);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed));
    button->setMinimumSize(QSize(30, 0));
    button->setChecked(false);
    buttonGroup->addButton(button);
    verticalLayout->addWidget(button);
    return button;
}

void bakeFormatDlg::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty()) {
        dialog->setObjectName("bakeFormatDlg");
    }
    dialog->resize(397, 234);
    dialog->setMinimumSize(QSize(280, 140));
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName("gridLayout");

    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName("groupBox");
    groupBox->setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));
    groupBox->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    layoutWidget = new QWidget(groupBox);
    layoutWidget->setObjectName("layoutWidget");
    // The group box has no layout of its own, so this rectangle stays as it is when the dialog is
    // resized: the box grows, the column does not move with it.
    layoutWidget->setGeometry(QRect(11, 24, 346, 151));
    horizontalLayout = new QHBoxLayout(layoutWidget);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    // The spacers centre the column of radio buttons and give way to it:
    // held at their 100-pixel width, they would leave the column too
    // narrow for its texts.
    horizontalLayout->addItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->addItem(new QSpacerItem(20, 13, QSizePolicy::Minimum, QSizePolicy::Expanding));
    buttonGroup = new QButtonGroup(dialog);
    buttonGroup->setObjectName("buttonGroup");
    buttonGroup->setExclusive(true);
    radioButton_2 = formatButton("radioButton_2");
    radioButton = formatButton("radioButton");
    radioButton_3 = formatButton("radioButton_3");
    // Checked before the signals are connected, so BmpSelected does not run for it; extension_
    // holds ".BMP" only because the constructor put it there. Changing the default means changing
    // both this line and kDefaultExtension.
    radioButton_3->setChecked(true);
    radioButton_4 = formatButton("radioButton_4");
    radioButton_5 = formatButton("radioButton_5");
    radioButton_6 = formatButton("radioButton_6");
    verticalLayout->addItem(new QSpacerItem(20, 13, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addLayout(verticalLayout);
    horizontalLayout->addItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addWidget(groupBox, 1, 0, 1, 1);

    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    gridLayout->addWidget(buttonBox, 2, 0, 1, 1);

    // Needs every control above, since it sets their texts through the stored pointers.
    retranslateUi(dialog);

    // Connections by text are resolved at run time: a slot renamed in the dialog class still
    // compiles here, but its button then has no effect.
    QObject::connect(buttonBox, SIGNAL(accepted()), dialog, SLOT(accept()));
    QObject::connect(buttonBox, SIGNAL(rejected()), dialog, SLOT(reject()));
    QObject::connect(radioButton_2, SIGNAL(toggled(bool)), dialog, SLOT(JpgSelected(bool)));
    QObject::connect(radioButton, SIGNAL(toggled(bool)), dialog, SLOT(PngSelected(bool)));
    QObject::connect(radioButton_3, SIGNAL(toggled(bool)), dialog, SLOT(BmpSelected(bool)));
    QObject::connect(radioButton_4, SIGNAL(toggled(bool)), dialog, SLOT(ExrSelected(bool)));
    QObject::connect(radioButton_5, SIGNAL(toggled(bool)), dialog, SLOT(TgaSelected(bool)));
    QObject::connect(radioButton_6, SIGNAL(toggled(bool)), dialog, SLOT(TiffSelected(bool)));
    QMetaObject::connectSlotsByName(dialog);
}

void bakeFormatDlg::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("bakeFormatDlg", text); };
    dialog->setWindowTitle(tr("Quintaria Select a Bake Format"));
    groupBox->setTitle(tr("Export Formats"));
    radioButton_2->setText(tr("JPEG Image File (.jpg)"));
    radioButton->setText(tr("PNG Image File (.png)"));
    radioButton_3->setText(tr("BMP Image File (.bmp)"));
    radioButton_4->setText(tr("EXR Image File (.exr)"));
    radioButton_5->setText(tr("TGA Image File (.tga)"));
    radioButton_6->setText(tr("TIFF Image File (.tiff)"));
}

} // namespace Form

namespace {
// Serves as the start value and as the answer after Cancel; it must name the format whose button
// setupUi checks.
constexpr const char* kDefaultExtension = ".BMP";
}

// The form is given this dialog from the constructor's body, when the class's own slots can
// already be found by name.
BakeFormatDialog::BakeFormatDialog() : QDialog(nullptr), extension_(kDefaultExtension), form_(new Form::bakeFormatDlg)
{
    form_->setupUi(this);
}

// Defined here because deleting form_ needs the complete bakeFormatDlg, which the header only
// declares.
BakeFormatDialog::~BakeFormatDialog() = default;

int BakeFormatDialog::Ask(QString& extension)
{
    auto dialog = std::make_unique<BakeFormatDialog>();
    const int result = dialog->exec();
    if (result == QDialog::Accepted) {
        extension = dialog->Extension();
        return 1;
    }
    // Closing the window without a button counts as rejected too, so a caller's earlier text is
    // replaced by the default.
    if (result == QDialog::Rejected) {
        extension = kDefaultExtension;
    }
    return 0;
}

// Picking PNG while BMP is checked toggles two buttons: BMP reports false and PNG true. Only the
// true one stores its text, so the result is ".PNG" whichever signal arrives first.
void BakeFormatDialog::Choose(bool checked, const char* extension)
{
    if (checked) {
        extension_ = extension;
    }
}

// The texts include the dot and are in capitals, unlike the labels. ".TIFF" has four letters after
// the dot, so callers cannot count on three.
void BakeFormatDialog::PngSelected(bool checked) { Choose(checked, ".PNG"); }
void BakeFormatDialog::JpgSelected(bool checked) { Choose(checked, ".JPG"); }
void BakeFormatDialog::BmpSelected(bool checked) { Choose(checked, ".BMP"); }
void BakeFormatDialog::TgaSelected(bool checked) { Choose(checked, ".TGA"); }
void BakeFormatDialog::ExrSelected(bool checked) { Choose(checked, ".EXR"); }
void BakeFormatDialog::TiffSelected(bool checked) { Choose(checked, ".TIFF"); }

} // namespace Zel::Max::UI::Dialogs
