// The bake format dialog: before the outputs of a graph texture map are
// baked, the user picks one of the six image formats the bake writes. The
// chosen extension comes back as text (".BMP" unless another is chosen).
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Zel::Max::UI::Dialogs {

namespace Form {
struct bakeFormatDlg;
}

class BakeFormatDialog : public QDialog {
    Q_OBJECT

public:
    BakeFormatDialog();
    ~BakeFormatDialog() override;

    const QString& Extension() const { return extension_; }

    // Runs the dialog modally. Confirmed: `extension` takes the chosen one
    // and the answer is 1. Cancelled: `extension` becomes ".BMP" and the
    // answer is 0.
    static int Ask(QString& extension);

public slots:
    // Each makes its format the chosen one when its button becomes checked;
    // a button losing its check changes nothing.
    void PngSelected(bool checked);
    void JpgSelected(bool checked);
    void BmpSelected(bool checked);
    void TgaSelected(bool checked);
    void ExrSelected(bool checked);
    void TiffSelected(bool checked);

private:
    void Choose(bool checked, const char* extension);

    QString extension_;
    std::unique_ptr<Form::bakeFormatDlg> form_;
};

} // namespace Zel::Max::UI::Dialogs
