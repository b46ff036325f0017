// The About dialog: the plug-in's name, version and build, the engine
// version, links to the maker's pages and, on request, the credits with the
// licence of the XML library; a button copies the version to the clipboard.
#pragma once

#include <QDialog>

#include <memory>

class QWidget;

namespace Zel::Max::UI::Dialogs {

namespace Form {
struct AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    // A top-level window whatever parent is given.
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

public slots:
    void on_copyVersionButton_pressed();
    void on_creditsButton_pressed();

private:
    std::unique_ptr<Form::AboutDialog> form_;
};

// The links block of the dialog (rich text).
QString AboutLinksText();

// Builds the About dialog with `parent`, runs it modally and destroys it.
void OpenAboutDialog(QWidget* parent = nullptr);

} // namespace Zel::Max::UI::Dialogs
