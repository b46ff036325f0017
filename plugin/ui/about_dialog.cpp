/*
 * Builds the About dialog in two stages: the form creates the widgets and layouts with placeholder
 * texts, then the dialog's constructor fills in the product, build and engine texts, widens the
 * window to fit them and loads the credits page from the install folder. The two buttons reach
 * their slots through Qt's naming rule, so object names and slot names have to agree. The credits
 * browser starts hidden, and its button changes the window height by the same amount each way.
 * OpenAboutDialog makes a new dialog each time, so nothing carries over between openings.
 */
#include "plugin/ui/about_dialog.h"

#include "plugin/core/install_info.h"
#include "plugin/core/plugin_interface.h"
#include "plugin/core/qt_text.h"
#include "plugin/ui/release_info.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Zel::Max::UI::Dialogs {

namespace Form {

// The dialog's form, built in code.
struct AboutDialog {
    // All pointers are null until setupUi has run. The dialog owns the widgets and layouts through
    // Qt's parent chain, so this struct only points at them and deletes nothing.
    QVBoxLayout* verticalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* appIcon = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* appName = nullptr;
    QLabel* appVersion = nullptr;
    QLabel* buildNumber = nullptr;
    QLabel* engineVersion = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QPushButton* copyVersionButton = nullptr;
    QPushButton* creditsButton = nullptr;
    QTextBrowser* credits = nullptr;
    QLabel* zelmark = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

private:
    QLabel* infoLabel(QDialog* dialog, const char* name);
};

// Appends to verticalLayout, which must exist by then; the order of calls is the order of the
// lines on screen.
QLabel* AboutDialog::infoLabel(QDialog* dialog, const char* name)
{
    auto* label = new QLabel(dialog);
    label->setObjectName(name);
    label->setIndent(0);
    verticalLayout->addWidget(label);
    return label;
}

void AboutDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty()) {
        dialog->setObjectName("AboutDialog");
    }
    dialog->resize(500, 306);
    QSizePolicy dialogPolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    dialogPolicy.setHorizontalStretch(0);
    dialogPolicy.setVerticalStretch(0);
    dialog->setSizePolicy(dialogPolicy);
    dialog->setMinimumSize(QSize(500, 300));
    dialog->setSizeGripEnabled(false);

    // Given the dialog as parent, this becomes its top-level layout, the one the constructor later
    // measures through layout(). The inner layouts have no parent until addLayout hands them over.
    verticalLayout_2 = new QVBoxLayout(dialog);
    verticalLayout_2->setObjectName("verticalLayout_2");
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setSpacing(6);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    appIcon = new QLabel(dialog);
    appIcon->setObjectName("appIcon");
    horizontalLayout_2->addWidget(appIcon);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    appName = infoLabel(dialog, "appName");
    appVersion = infoLabel(dialog, "appVersion");
    buildNumber = infoLabel(dialog, "buildNumber");
    // Made without infoLabel, so this label keeps Qt's default indent where the three above have
    // 0.
    engineVersion = new QLabel(dialog);
    engineVersion->setObjectName("engineVersion");
    verticalLayout->addWidget(engineVersion);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    copyVersionButton = new QPushButton(dialog);
    copyVersionButton->setObjectName("copyVersionButton");
    horizontalLayout_3->addWidget(copyVersionButton);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Item 1 is the spacer: it takes the spare width, which leaves the button at the left.
    horizontalLayout_3->setStretch(1, 1);
    verticalLayout->addLayout(horizontalLayout_3);
    verticalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Items 0 and 6 are the two expanding spacers around four labels and the button row (items 1
    // to 5). Equal stretch keeps that block vertically centred; an item added between them moves
    // the second index.
    verticalLayout->setStretch(0, 1);
    verticalLayout->setStretch(6, 1);
    horizontalLayout_2->addLayout(verticalLayout);
    horizontalLayout_2->setStretch(1, 1);
    verticalLayout_2->addLayout(horizontalLayout_2);

    creditsButton = new QPushButton(dialog);
    creditsButton->setObjectName("creditsButton");
    verticalLayout_2->addWidget(creditsButton);

    credits = new QTextBrowser(dialog);
    credits->setObjectName("credits");
    // With link opening off, the browser still emits anchorClicked but does not load the target in
    // place of the credits; the constructor connects that signal to the desktop's own handler.
    credits->setOpenLinks(false);
    credits->setOpenExternalLinks(false);
    verticalLayout_2->addWidget(credits);

    zelmark = new QLabel(dialog);
    zelmark->setObjectName("zelmark");
    zelmark->setOpenExternalLinks(true);
    verticalLayout_2->addWidget(zelmark);

    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    verticalLayout_2->addWidget(buttonBox);

    retranslateUi(dialog);
    QObject::connect(buttonBox, SIGNAL(accepted()), dialog, SLOT(accept()));
    QObject::connect(buttonBox, SIGNAL(rejected()), dialog, SLOT(reject()));
    // Connects slots named on_<object name>_<signal>, such as on_creditsButton_pressed, to
    // children of that name. It finds only children that exist and are named already, so it has to
    // stay after their creation; renaming a button here without its slot drops the connection.
    QMetaObject::connectSlotsByName(dialog);
}

// Only the two button captions last: the constructor replaces the other texts, and the icon's text
// gives way to a pixmap. Running this again later would bring the placeholders back.
void AboutDialog::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("AboutDialog", text); };
    dialog->setWindowTitle(tr("Dialog"));
    appIcon->setText(tr("Icon"));
    appName->setText(tr("Name"));
    appVersion->setText(tr("Version"));
    buildNumber->setText(tr("Build"));
    engineVersion->setText(tr("Engine Version"));
    copyVersionButton->setText(tr("Copy to clipboard"));
    creditsButton->setText(tr("Credits"));
    zelmark->setText(tr("Zelmark"));
}

} // namespace Form

namespace {

constexpr int kCreditsHeight = 200;

QString Link(const char* address, const QString& text)
{
    return QString("<a href=\"https://%1\" style=\"color : #1A8DFF\">%2</a>").arg(QString::fromUtf8(address), text);
}

QString Translate(const char* text) { return QCoreApplication::translate("AboutDialog", text); }

// Works on a copy of the font, so family and style stay as the label had them and only the size
// changes.
QFont WithPointSize(QFont font, int size)
{
    font.setPointSize(size);
    return font;
}

} // namespace

QString AboutLinksText()
{
    return QString("%1<br>%2<br>%3<br><br>%4<br><br><i>%5</i> - %6")
        .arg(Link(Release::kReleaseNotesAddress, "Release Notes"), Link(Release::kDocumentationAddress, "Documentation"),
             Link(Release::kChatChannelAddress, "Discord Channel"),
             Translate("Please report bugs or send ideas for improvements."), QString::fromUtf8(Release::kSignature),
             Link(Release::kWebSiteAddress, QString::fromUtf8(Release::kWebSiteAddress)));
}

AboutDialog::AboutDialog(QWidget*) : QDialog(nullptr), form_(std::make_unique<Form::AboutDialog>())
{
    // Has to come first: every form_ pointer used below is null before it.
    form_->setupUi(this);
    const QString product = QString::fromUtf8(Release::kProductName);
    setWindowTitle(QString("About %1").arg(product));
    form_->appIcon->setPixmap(QPixmap(":/Q3D_appicon_128.png"));
    form_->appName->setText(product);
    form_->appName->setFont(WithPointSize(form_->appName->font(), 16));
    form_->appVersion->setText(QString("Version %1").arg(QString::fromUtf8(Release::kPluginVersion)));
    form_->appVersion->setFont(WithPointSize(form_->appVersion->font(), 14));
    form_->buildNumber->setText(QString("Build %1 - %2").arg(QString::fromUtf8(Release::BuildNumber()), QString::fromUtf8(Release::CommitId())));
    form_->engineVersion->setText(QString("Engine Version %1 - %2")
                                      .arg(QString::fromStdString(Commands::EngineVersionText()),
                                           QString::fromStdString(Commands::EngineHashText())));
    form_->zelmark->setText(AboutLinksText());
    // 500 pixels cannot hold the build line (a 40-digit commit id) beside
    // the icon: the dialog widens, and keeps at least that width, until the
    // lines its texts are now filled with fit.
    const int needed = layout()->minimumSize().width();
    // If the layout needs 620 pixels, both the minimum and the width become 620; if it needs 450,
    // the 500 from the form stands. This must follow the setText and setFont calls, or the
    // placeholders would be measured.
    setMinimumWidth(std::max(minimumWidth(), needed));
    resize(std::max(width(), needed), height());

    // Qt takes "/" as the separator on every system; the host root has backslashes.
    const QString licenseFolder = ToQString(InstallRoot()).replace('\\', '/') + "license/";
    QFile creditsFile(licenseFolder + "credits.html");
    if (creditsFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The credits page carries a place marker that receives the licence file's URL, so its
        // link works wherever the plug-in is installed. If the page cannot be opened, the browser
        // just stays empty.
        QString licenseUrl = QUrl::fromLocalFile(licenseFolder + "tinyxml_LICENSE.txt").url();
        form_->credits->setText(QString::fromUtf8(creditsFile.readAll()).arg(licenseUrl));
        creditsFile.close();
    }
    connect(form_->credits, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { QDesktopServices::openUrl(url); });
    form_->credits->hide();
    // Clears just the title bar's "?" button and keeps the other flags. Changing flags hides a
    // window that is already shown, so it is done before exec.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

// Defined here because the header only declares Form::AboutDialog, and unique_ptr needs the
// complete type to delete it.
AboutDialog::~AboutDialog() = default;

void AboutDialog::on_copyVersionButton_pressed()
{
    // Gives two lines, product and version above build and commit; the engine version is not part
    // of it.
    QString text = Translate("%1 %2, version %3\nBuild %4 - %5")
                       .arg(QString::fromUtf8(Release::kProductName), QString::fromUtf8(Release::kHostVersion),
                            QString::fromUtf8(Release::kPluginVersion), QString::fromUtf8(Release::BuildNumber()),
                            QString::fromUtf8(Release::CommitId()));
    QApplication::clipboard()->setText(text);
}

void AboutDialog::on_creditsButton_pressed()
{
    // isHidden reports the browser's own hide state, set in the constructor, and not whether the
    // dialog is on screen.
    if (form_->credits->isHidden()) {
        QRect frame = geometry();
        // Only the bottom edge moves: a dialog 306 pixels high becomes 506, and 306 again on the
        // next press if it was not resized between.
        frame.setHeight(frame.height() + kCreditsHeight);
        setGeometry(frame);
        form_->credits->show();
    } else {
        // Closing reverses the steps: the browser leaves the layout before its height is taken
        // away.
        form_->credits->hide();
        QRect frame = geometry();
        frame.setHeight(frame.height() - kCreditsHeight);
        setGeometry(frame);
    }
}

void OpenAboutDialog(QWidget* parent)
{
    AboutDialog dialog(parent);
    dialog.exec();
}

} // namespace Zel::Max::UI::Dialogs
