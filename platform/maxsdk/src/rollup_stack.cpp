/*
 * Keeps an ordered list of rollup pages, each holding either a Win32 dialog made from a template
 * or a Qt widget placed in a shared container. Callers address a page by its window, its widget or
 * its index, and the delete paths all end in deletePage, which destroys the window or widget as
 * well as the record. An index holds until an earlier page is removed.
 */
#include <maxapi.h>
#include <rollup_stack.h>

#include <QVBoxLayout>

RollupStack::~RollupStack()
{
    // The size is read afresh each round because destroying a page may add or delete others.
    while (!pages_.empty()) {
        deletePage(pages_.size() - 1);
    }
}

TimeValue RollupStack::GetTime() { return GetCOREInterface()->GetTime(); }

HWND RollupStack::AddRollupPage(HINSTANCE module, const MCHAR* dialogTemplate, DLGPROC proc, const MCHAR* title,
                                LPARAM param, DWORD flags, int category)
{
    // The dialog procedure receives WM_INITDIALOG, with param, before this call returns; at that
    // moment the page is not in the list yet.
    HWND dialog = CreateDialogParamW(module, dialogTemplate, nullptr, proc, param);
    if (dialog == nullptr) {
        return nullptr;
    }
    Page page;
    page.title = MSTR(title);
    page.flags = flags;
    page.category = category;
    page.dialog = dialog;
    pages_.push_back(page);
    return dialog;
}

void RollupStack::DeleteRollupPage(HWND page)
{
    if (int index = FindPage(page); index >= 0) {
        deletePage(static_cast<std::size_t>(index));
    }
}

void RollupStack::AddRollupPage(QWidget& widget, const MCHAR* title, DWORD flags, int category)
{
    if (FindPage(&widget) >= 0) {
        return;
    }
    if (!container_) {
        container_ = std::make_unique<QWidget>();
        container_->setObjectName(QStringLiteral("MaterialEditorRollups"));
        new QVBoxLayout(container_.get());
    }
    // A widget the plug-in hid on purpose stays hidden in its page.
    bool hidden = widget.testAttribute(Qt::WA_WState_ExplicitShowHide) && widget.isHidden();
    container_->layout()->addWidget(&widget);
    widget.setVisible(!hidden);
    Page page;
    page.title = MSTR(title);
    page.flags = flags;
    page.category = category;
    page.widget = &widget;
    pages_.push_back(page);
}

void RollupStack::DeleteRollupPage(QWidget& widget)
{
    if (int index = FindPage(&widget); index >= 0) {
        deletePage(static_cast<std::size_t>(index));
    }
}

const MCHAR* RollupStack::GetPanelTitle(int index)
{
    // The text belongs to the page's record, so the pointer must not be kept once pages are added
    // or deleted.
    return index >= 0 && index < NumPages() ? pages_[static_cast<std::size_t>(index)].title.data() : u"";
}

HWND RollupStack::GetPanelDlg(int index)
{
    return index >= 0 && index < NumPages() ? pages_[static_cast<std::size_t>(index)].dialog : nullptr;
}

QWidget* RollupStack::GetPanelWidget(int index)
{
    return index >= 0 && index < NumPages() ? pages_[static_cast<std::size_t>(index)].widget.data() : nullptr;
}

BOOL RollupStack::IsPanelOpen(int index)
{
    if (index < 0 || index >= NumPages()) {
        return FALSE;
    }
    return (pages_[static_cast<std::size_t>(index)].flags & APPENDROLL_CLOSED) ? FALSE : TRUE;
}

void RollupStack::DeleteRollup(int index, int count)
{
    // The index stays put because later pages move down into the gap: index 1 and count 2 on A, B,
    // C, D remove B, then C, and leave A, D. A count past the end stops at the last page.
    for (int i = 0; i < count && index >= 0 && index < NumPages(); ++i) {
        deletePage(static_cast<std::size_t>(index));
    }
}

int RollupStack::FindPage(const QWidget* widget) const
{
    for (std::size_t i = 0; widget != nullptr && i < pages_.size(); ++i) {
        if (pages_[i].widget.data() == widget) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int RollupStack::FindPage(HWND dialog) const
{
    for (std::size_t i = 0; dialog != nullptr && i < pages_.size(); ++i) {
        if (pages_[i].dialog == dialog) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void RollupStack::deletePage(std::size_t index)
{
    // The record goes first: what the widget's or dialog's destruction runs
    // may add or delete pages itself.
    Page page = pages_[index];
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(index));
    if (page.dialog != nullptr) {
        DestroyWindow(page.dialog);
    }
    delete page.widget.data();
}
