// Package files (".qntar") dropped on the host: a clip format that reads the
// first file name of a shell file drop, the file drop type of packages and a
// handler that writes the dropped path to "QuintariaDnD.txt" in the host's
// temporary folder and runs the drop script, which reads it from there.
#pragma once

#include <DragAndDrop.h>

namespace Zel::Max::UI {

constexpr int QntarDropTypeCode = 0x31FB89C0;

class QntarDropClipFormat : public DropClipFormat {
public:
    // Enters the host's table of clip formats; the base leaves it again.
    QntarDropClipFormat();
    // Whether the data object offers a shell file drop.
    bool CheckClipFormat(IDataObject* dataObject) override;
    // Clears the host's file-drop state, keeps the drop's first file name in
    // FileDropType::current_package and answers the file drop type that
    // accepts it (null when there is none).
    DropType* ParseDataObject(IDataObject* dataObject) override;
};

class QntarFileDropType : public FileDropType {
public:
    // Enters the host's table of file drop types; the base leaves it again.
    QntarFileDropType();
    int TypeCode() override { return QntarDropTypeCode; }
    bool IsDropType(int code) override { return code == QntarDropTypeCode; }
    // At least seven characters ending in ".qntar" exactly (case-sensitive).
    bool IsPackageFile(const MCHAR* fileName) override;
};

class QntarDragAndDropHandler : public DragAndDropHandler {
public:
    // Keeps the drop type the data object parses to; effect copy|link with
    // one, none without.
    HRESULT HandleDragEnter(HWND window, IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect) override;
    // Loads the drop type kept at drag-enter and acts on it: a drop script
    // runs its macro, a package runs the drop script. S_OK when handled,
    // else E_FAIL; the wait cursor shows meanwhile.
    HRESULT HandleDrop(HWND window, IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect) override;

private:
    DropType* currentDropType_ = nullptr;
};

// The three objects, built with the other static objects.
extern QntarDropClipFormat theQntarDropClipFormat;
extern QntarFileDropType theQntarFileDropType;
extern QntarDragAndDropHandler theQntarDragAndDropHandler;

QntarDragAndDropHandler* GetQntarDragAndDropHandler();

// Writes the path, as UTF-8 and alone, to "QuintariaDnD.txt" in the host's
// temporary folder and runs "scripts\QuintariaDnD.ms" under the install
// root; true when the script answered 1. When the file cannot be written
// whole the script does not run (it would read the package of an earlier
// drop) and the answer is false.
bool RunDropScript(const MSTR& packagePath);

// The host's file-drop state emptied: no drag setting, no current package,
// no current data object, nothing loaded.
void ClearFileDropState();

// Installs the handler on the host's main window, or removes it.
void InstallDropHandler();
void RemoveDropHandler();

} // namespace Zel::Max::UI
