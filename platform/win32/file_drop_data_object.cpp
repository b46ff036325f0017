// The data objects of a drag of files, made for tests as the shell makes
// them.
#include <win32_test_controls.h>

#include <atomic>
#include <cstring>

namespace {

// Raised by the constructor and lowered by the last Release, so a test can see through
// LiveDataObjects whether a reference was left over.
std::atomic<int> liveObjects {0};

// A reference-counted data object that offers its files in one form, a CF_HDROP block in global
// memory. The count starts at one, which belongs to the creator, and the private destructor leaves
// Release as the way to end the object.
class DropDataObject final : public IDataObject {
public:
    DropDataObject(std::vector<std::u16string> files, bool offersFiles) : files_(std::move(files)), offersFiles_(offersFiles)
    {
        ++liveObjects;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            // The pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        // The count is kept in a local because the members are gone after delete this.
        ULONG left = --references_;
        if (left == 0) {
            --liveObjects;
            delete this;
        }
        return left;
    }

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (medium == nullptr) {
            return E_POINTER;
        }
        // QueryGetData also rejects a null format, and a refused request leaves the medium
        // untouched.
        HRESULT offered = QueryGetData(format);
        if (offered != S_OK) {
            return offered;
        }
        medium->tymed = TYMED_HGLOBAL;
        // Each call builds a new block. With pUnkForRelease null the receiver owns it, and
        // ReleaseStgMedium frees it with GlobalFree.
        medium->hGlobal = win32test::MakeDropBlock(files_);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (format == nullptr) {
            return E_POINTER;
        }
        if (!offersFiles_ || format->cfFormat != CF_HDROP) {
            return DV_E_FORMATETC;
        }
        if (format->dwAspect != DVASPECT_CONTENT) {
            return DV_E_DVASPECT;
        }
        // tymed is a set of bits, so a caller that accepts other media besides global memory is
        // served too.
        return (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_TYMED;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    ~DropDataObject() = default;

    std::atomic<ULONG> references_ {1};
    std::vector<std::u16string> files_;
    bool offersFiles_;
};

} // namespace

namespace win32test {

// Lays out a DROPFILES header followed by the names, each ended by a zero, and one more zero to
// end the list. The caller owns the block. An empty name among the files would end the list early
// for a reader such as DragQueryFileW.
HGLOBAL MakeDropBlock(const std::vector<std::u16string>& files)
{
    // For the files "a" and "bc" this comes to 1 + 2 + 3 = 6 units, or 12 bytes after the header.
    std::size_t units = 1; // the empty name that ends the list
    for (const std::u16string& file : files) {
        units += file.size() + 1;
    }
    // GHND clears the block, which supplies the final zero that the loop below does not write.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(WCHAR));
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    if (bytes == nullptr) {
        return nullptr;
    }
    DROPFILES header {};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(bytes, &header, sizeof header);
    std::size_t at = sizeof header;
    for (const std::u16string& file : files) {
        // The extra unit copies the zero that c_str guarantees after the text.
        std::memcpy(bytes + at, file.c_str(), (file.size() + 1) * sizeof(WCHAR));
        at += (file.size() + 1) * sizeof(WCHAR);
    }
    GlobalUnlock(block);
    return block;
}

// The caller receives the object's first reference and must release it.
IDataObject* CreateFileDropDataObject(const std::vector<std::u16string>& files) { return new DropDataObject(files, true); }
// Without files on offer, any format that is not null is refused with DV_E_FORMATETC.
IDataObject* CreateEmptyDataObject() { return new DropDataObject({}, false); }
int LiveDataObjects() { return liveObjects.load(); }

} // namespace win32test
