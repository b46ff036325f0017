// The dialog of the default UV generator: two rollup pages of the material
// editor, "Coordinates" and "Noise". The pages belong to the editor's page
// stack; the dialog removes those still there when it goes.
#pragma once

#include <imtl.h>

#include <QPointer>
#include <QWidget>

class UVGenParamDlg : public ParamDlg {
public:
    // Adds the two pages to the editor (none without an editor or without
    // a Qt application).
    UVGenParamDlg(UVGen* uvGen, IMtlParams* params);
    ~UVGenParamDlg() override;

    Class_ID ClassID() override;
    void SetThing(ReferenceTarget* thing) override;
    ReferenceTarget* GetThing() override { return uvGen_; }
    void SetTime(TimeValue) override {}
    void ReloadDialog() override {}
    void DeleteThis() override { delete this; }
    void ActivateDlg(BOOL) override {}

private:
    UVGen* uvGen_;
    IMtlParams* params_;
    QPointer<QWidget> coordinates_;
    QPointer<QWidget> noise_;
};
