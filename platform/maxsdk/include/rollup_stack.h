// The stand-in's material editor: an offscreen stack of rollup pages that a
// host driver or a test opens a texture map's editor into. Pages keep the
// order they were added in (the category is recorded, not used for
// ordering); each records its title, flags and category. Qt pages move into
// one container widget (made with the first Qt page, never shown unless a
// test shows it) and keep the visibility the plug-in gave them; deleting a
// page deletes its widget or destroys its dialog. Nothing of this is part
// of the host SDK the plug-in sees: it only sees IMtlParams.
#pragma once

#include "IMtlParams.h"
#include "strclass.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class MAXSDK_API RollupStack : public IMtlParams, public IRollupWindow {
public:
    struct Page {
        MSTR title;
        DWORD flags = 0;
        int category = 0;
        QPointer<QWidget> widget; // Qt pages
        HWND dialog = nullptr;    // Win32 pages
    };

    RollupStack() = default;
    RollupStack(const RollupStack&) = delete;
    RollupStack& operator=(const RollupStack&) = delete;
    // Deletes the pages still open.
    ~RollupStack() override;

    TimeValue GetTime() override;
    HWND AddRollupPage(HINSTANCE module, const MCHAR* dialogTemplate, DLGPROC proc, const MCHAR* title,
                       LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) override;
    void DeleteRollupPage(HWND page) override;
    void AddRollupPage(QWidget& widget, const MCHAR* title, DWORD flags = 0,
                       int category = ROLLUP_CAT_STANDARD) override;
    void DeleteRollupPage(QWidget& widget) override;
    IRollupWindow* GetMtlEditorRollup() override { return this; }

    int GetNumPanels() override { return NumPages(); }
    const MCHAR* GetPanelTitle(int index) override;
    HWND GetPanelDlg(int index) override;
    QWidget* GetPanelWidget(int index) override;
    BOOL IsPanelOpen(int index) override;
    void DeleteRollup(int index, int count) override;

    int NumPages() const { return static_cast<int>(pages_.size()); }
    const Page& PageAt(int index) const { return pages_[static_cast<std::size_t>(index)]; }
    // Index of the page holding the widget or dialog, -1 when none.
    int FindPage(const QWidget* widget) const;
    int FindPage(HWND dialog) const;
    // The widget the Qt pages live in (null before the first Qt page).
    QWidget* Container() const { return container_.get(); }

private:
    void deletePage(std::size_t index);

    std::vector<Page> pages_;
    std::unique_ptr<QWidget> container_;
};
