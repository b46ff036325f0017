// Drag and drop into the host's windows. Clip formats recognise and parse
// the data object of a drag (DropClipFormat, in the host's table clipFmts);
// drop types stand for what is dropped (DropType; files by their extension
// through FileDropType and the host's table fileDropTypes; a drop script
// through DropScriptDropType); a handler reacts to drag-enter and drop on a
// window (DragAndDropHandler), installed with the drag-and-drop manager.
//
// Host behaviours chosen here:
// - A plug-in's clip format or file drop type enters the host's table itself
//   (Append in its constructor); the base destructors take it out again, so
//   a library that goes leaves no entry behind.
// - The bases look the drag-and-drop manager up once, into DropType::dndMgr.
// - A drop is delivered by the manager (HostControl::DragAndDrop): the
//   window's handler sees HandleDragEnter, then, when the effect is not
//   DROPEFFECT_NONE, HandleDrop, whose result is the drop's.
#pragma once

#include "ifnpub.h"
#include "strclass.h"
#include "tab.h"

#include <map>
#include <vector>

// A list of file names (or addresses) a drop carries.
class MAXSDK_API URLTab {
public:
    int Count() const { return static_cast<int>(names_.size()); }
    const MCHAR* operator[](int i) const { return names_[static_cast<std::size_t>(i)].data(); }
    void Add(const MCHAR* name) { names_.emplace_back(name); }
    void Clear() { names_.clear(); }

private:
    std::vector<MSTR> names_;
};

// A macro the host runs, such as the drop script of a DropScriptDropType.
// The stand-in's entry answers Check with what it was made with and counts
// its runs.
class MAXSDK_API MacroEntry {
public:
    explicit MacroEntry(const MSTR& name, int checkAnswer = 1) : name_(name), checkAnswer_(checkAnswer) {}
    virtual ~MacroEntry() = default;
    const MSTR& GetName() const { return name_; }
    // Whether the macro may run in this context (non-zero: yes).
    virtual int Check(int context);
    virtual void Execute() { ++runs_; }
    int RunCount() const { return runs_; }
    const std::vector<int>& ChecksAsked() const { return checks_; }

private:
    MSTR name_;
    int checkAnswer_;
    int runs_ = 0;
    std::vector<int> checks_;
};

class IDragAndDropMgr;

// Type codes of the host's own drop types.
constexpr int DROPSCRIPT_DROPTYPE = 7;

class MAXSDK_API DropType {
public:
    DropType();
    virtual ~DropType() = default;
    virtual int TypeCode() = 0;
    virtual bool IsDropType(int code) { return code == TypeCode(); }
    virtual DWORD DropEffect() { return DROPEFFECT_MOVE; }
    // Makes what is dropped ready; the bases answer true.
    virtual bool Load(bool showProgress = true);
    virtual bool ReadyToDrop() { return false; }

    static IDataObject* current_dataobject;
    static bool loaded;
    static IDragAndDropMgr* dndMgr;
};

class MAXSDK_API FileDropType : public DropType {
public:
    ~FileDropType() override; // leaves fileDropTypes
    // The extension test: whether a file of that name is of this type.
    virtual bool IsPackageFile(const MCHAR*) { return false; }
    DWORD DropEffect() override { return DROPEFFECT_COPY; }

    // The first registered type whose extension test accepts the name.
    static FileDropType* FindDropType(const MCHAR* fileName, IDataObject* dataObject = nullptr);

    static MSTR drag_setting;
    static URLTab current_package;
    static Tab<FileDropType*> fileDropTypes;
};

class MAXSDK_API DropScriptDropType : public DropType {
public:
    int TypeCode() override { return DROPSCRIPT_DROPTYPE; }
    static MacroEntry* current_dropscript;
};

class MAXSDK_API DropClipFormat {
public:
    DropClipFormat();
    virtual ~DropClipFormat(); // leaves clipFmts
    virtual bool CheckClipFormat(IDataObject*) { return false; }
    virtual DropType* ParseDataObject(IDataObject*) { return nullptr; }

    // The first registered format that recognises the data object.
    static DropClipFormat* FindClipFormat(IDataObject* dataObject);
    static Tab<DropClipFormat*> clipFmts;
};

class MAXSDK_API DragAndDropHandler {
public:
    virtual ~DragAndDropHandler();
    virtual HRESULT HandleDragEnter(HWND window, IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect);
    virtual HRESULT HandleDragOver(HWND window, DWORD keyState, POINT point, DWORD* effect);
    virtual HRESULT HandleDragLeave(HWND window);
    virtual HRESULT HandleDrop(HWND window, IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect);
};

constexpr Interface_ID DND_MGR_INTERFACE(0x51163DDB, 0x2A4F1619);

// The host's drag-and-drop manager, a core interface (DND_MGR_INTERFACE).
class MAXSDK_API IDragAndDropMgr : public FPInterface {
public:
    static IDragAndDropMgr& Instance();
    Interface_ID GetID() override { return DND_MGR_INTERFACE; }
    // Installs (enable) or removes the handler of a window.
    BOOL EnableDandD(HWND window, BOOL enable, DragAndDropHandler* handler = nullptr);
    DragAndDropHandler* GetHandler(HWND window) const;

private:
    std::map<HWND, DragAndDropHandler*> handlers_;
};
