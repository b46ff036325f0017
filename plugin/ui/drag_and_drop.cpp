#include "plugin/ui/drag_and_drop.h"

#include "plugin/core/install_info.h"
#include "plugin/core/qt_text.h"

#include <maxapi.h>
#include <maxscript.h>
#include <wide_file_stream.h>

#include <QByteArray>

#include <string_view>

namespace Zel::Max::UI {

namespace {

// Shell file names are read into a buffer of 259 units with the terminator.
constexpr UINT kFileNameUnits = 259;

FORMATETC FileDropFormat()
{
    FORMATETC format {};
    format.cfFormat = CF_HDROP;
    format.ptd = nullptr;
    format.dwAspect = DVASPECT_CONTENT;
    format.lindex = 0;
    format.tymed = TYMED_HGLOBAL;
    return format;
}

// Runs the current drop script when its check allows it; true when it ran.
bool RunDropScriptMacro()
{
    MacroEntry* macro = DropScriptDropType::current_dropscript;
    if (macro == nullptr || macro->Check(0) == 0) {
        return false;
    }
    macro->Execute();
    return true;
}

// Restores the cursor shown before, however the drop ends.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

} // namespace

void ClearFileDropState()
{
    FileDropType::drag_setting = MSTR();
    FileDropType::current_package.Clear();
    DropType::current_dataobject = nullptr;
    DropType::loaded = false;
}

bool QntarDropClipFormat::CheckClipFormat(IDataObject* dataObject)
{
    FORMATETC format = FileDropFormat();
    return dataObject != nullptr && dataObject->QueryGetData(&format) == S_OK;
}

DropType* QntarDropClipFormat::ParseDataObject(IDataObject* dataObject)
{
    ClearFileDropState();
    FORMATETC format = FileDropFormat();
    STGMEDIUM medium {};
    if (dataObject != nullptr && dataObject->GetData(&format, &medium) == S_OK) {
        WCHAR name[kFileNameUnits] = {};
        UINT length = DragQueryFileW(reinterpret_cast<HDROP>(medium.hGlobal), 0, name, kFileNameUnits);
        ReleaseStgMedium(&medium);
        if (length > 0) {
            FileDropType::current_package.Add(name);
        }
    }
    if (FileDropType::current_package.Count() > 0) {
        return FileDropType::FindDropType(FileDropType::current_package[0], dataObject);
    }
    return nullptr;
}

QntarDropClipFormat::QntarDropClipFormat()
{
    DropClipFormat* self = this;
    clipFmts.Append(1, &self);
}

QntarFileDropType::QntarFileDropType()
{
    FileDropType* self = this;
    fileDropTypes.Append(1, &self);
}

bool QntarFileDropType::IsPackageFile(const MCHAR* fileName)
{
    static constexpr std::u16string_view kExtension = u".qntar";
    if (fileName == nullptr) {
        return false;
    }
    std::u16string_view name(fileName);
    return name.size() >= kExtension.size() + 1 && name.substr(name.size() - kExtension.size()) == kExtension;
}

HRESULT QntarDragAndDropHandler::HandleDragEnter(HWND, IDataObject* dataObject, DWORD, POINT, DWORD* effect)
{
    // A drag that no clip format recognises must not inherit the drop type
    // of the drag before it.
    DropClipFormat* clipFormat = DropClipFormat::FindClipFormat(dataObject);
    currentDropType_ = clipFormat != nullptr ? clipFormat->ParseDataObject(dataObject) : nullptr;
    if (effect != nullptr) {
        *effect = currentDropType_ != nullptr ? (DROPEFFECT_COPY | DROPEFFECT_LINK) : DROPEFFECT_NONE;
    }
    return S_OK;
}

HRESULT QntarDragAndDropHandler::HandleDrop(HWND, IDataObject*, DWORD, POINT, DWORD*)
{
    WaitCursor waitCursor;
    DropType::current_dataobject = nullptr;
    DropType::loaded = false;
    bool handled = false;
    if (currentDropType_ != nullptr && currentDropType_->Load(true)) {
        switch (currentDropType_->TypeCode()) {
        case DROPSCRIPT_DROPTYPE:
            handled = RunDropScriptMacro();
            break;
        case QntarDropTypeCode:
            handled = FileDropType::current_package.Count() > 0 &&
                      RunDropScript(MSTR(FileDropType::current_package[0]));
            break;
        default:
            break;
        }
    }
    return handled ? S_OK : E_FAIL;
}

QntarDragAndDropHandler* GetQntarDragAndDropHandler() { return &theQntarDragAndDropHandler; }

bool RunDropScript(const MSTR& packagePath)
{
    MSTR listFile = MSTR(GetCOREInterface()->GetDir(APP_TEMP_DIR)) + MSTR(u"\\QuintariaDnD.txt");
    QByteArray utf8 = ToQString(packagePath).toUtf8();
    WideOfstream stream(listFile.data(), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    stream.write(utf8.constData(), utf8.size());
    stream.close();
    if (stream.fail()) {
        return false;
    }
    MSTR script = InstallRoot() + MSTR(u"scripts\\QuintariaDnD.ms");
    MSTR errorText;
    return filein_script_ex(script.data(), errorText, false) == 1;
}

void InstallDropHandler()
{
    if (auto* manager = static_cast<IDragAndDropMgr*>(GetCOREInterface(DND_MGR_INTERFACE))) {
        manager->EnableDandD(GetCOREInterface()->GetMAXHWnd(), TRUE, GetQntarDragAndDropHandler());
    }
}

void RemoveDropHandler()
{
    if (auto* manager = static_cast<IDragAndDropMgr*>(GetCOREInterface(DND_MGR_INTERFACE))) {
        manager->EnableDandD(GetCOREInterface()->GetMAXHWnd(), FALSE);
    }
}

} // namespace Zel::Max::UI
