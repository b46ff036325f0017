/*
 * Puts two empty rollup pages into the material editor when the dialog is made and takes out those
 * still alive when it is destroyed.
 */
#include "uv_gen_param_dlg.h"

#include <QApplication>

namespace {

QWidget* makePage(const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

} // namespace

UVGenParamDlg::UVGenParamDlg(UVGen* uvGen, IMtlParams* params) : uvGen_(uvGen), params_(params)
{
    // Widgets need a QApplication. When this returns early both page pointers stay null, and the
    // destructor has nothing to remove.
    if (params_ == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    coordinates_ = makePage("Coordinates");
    params_->AddRollupPage(*coordinates_, u"Coordinates");
    noise_ = makePage("Noise");
    params_->AddRollupPage(*noise_, u"Noise", APPENDROLL_CLOSED);
}

UVGenParamDlg::~UVGenParamDlg()
{
    for (QWidget* page : {coordinates_.data(), noise_.data()}) {
        // A QPointer becomes null when its widget is deleted elsewhere, so such a page is not
        // removed twice.
        if (page != nullptr && params_ != nullptr) {
            params_->DeleteRollupPage(*page);
        }
    }
}

Class_ID UVGenParamDlg::ClassID() { return uvGen_ != nullptr ? uvGen_->ClassID() : Class_ID(); }

void UVGenParamDlg::SetThing(ReferenceTarget* thing)
{
    // Null or an object of another type leaves the present generator in place.
    if (auto* uvGen = dynamic_cast<UVGen*>(thing)) {
        uvGen_ = uvGen;
    }
}
