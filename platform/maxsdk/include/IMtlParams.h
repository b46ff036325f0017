// The material editor as a texture map's dialogs see it: rollup pages are
// added as Win32 dialogs (from a module's dialog template) or as Qt widgets,
// and deleted again by dialog or by widget; the editor's rollup window lists
// the pages with their titles. A page's dialog and widget belong to the page:
// deleting the page destroys them.
#pragma once

#include "maxtypes.h"

class QWidget;

// Rollup flags and the standard category.
constexpr DWORD APPENDROLL_CLOSED = 0x0001;
constexpr int ROLLUP_CAT_STANDARD = 4000;

class MAXSDK_API IRollupWindow {
public:
    virtual ~IRollupWindow() = default;
    virtual int GetNumPanels() = 0;
    // The panel's title, empty text for an index outside the window.
    virtual const MCHAR* GetPanelTitle(int index) = 0;
    // The panel's dialog (null for a Qt panel) or widget (null for a dialog).
    virtual HWND GetPanelDlg(int index) = 0;
    virtual QWidget* GetPanelWidget(int index) = 0;
    virtual BOOL IsPanelOpen(int index) = 0;
    // Deletes `count` panels from index on, with their dialogs and widgets.
    virtual void DeleteRollup(int index, int count) = 0;
};

class MAXSDK_API IMtlParams {
public:
    virtual ~IMtlParams() = default;
    virtual TimeValue GetTime() = 0;
    // A page made from the module's dialog template; the procedure gets
    // WM_INITDIALOG with `param`. Null when the template is missing.
    virtual HWND AddRollupPage(HINSTANCE module, const MCHAR* dialogTemplate, DLGPROC proc, const MCHAR* title,
                               LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) = 0;
    virtual void DeleteRollupPage(HWND page) = 0;
    virtual void AddRollupPage(QWidget& widget, const MCHAR* title, DWORD flags = 0,
                               int category = ROLLUP_CAT_STANDARD) = 0;
    virtual void DeleteRollupPage(QWidget& widget) = 0;
    virtual IRollupWindow* GetMtlEditorRollup() = 0;
};
