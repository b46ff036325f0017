/*
 * Creates GUIDs from a shared random generator and writes them as text. Both text functions rely
 * on formatGuid, which does no bounds check: StringFromGUID2 verifies the caller's buffer first,
 * and StringFromCLSID allocates one of the right size. Memory from the latter belongs to the
 * caller and goes back through CoTaskMemFree.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

// GUIDs: random version-4 identifiers and their registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.

namespace {

// 32 digits, 4 dashes and 2 braces; the terminator is not counted, hence the + 1 at each use.
constexpr int kGuidTextUnits = 38;

void formatGuid(const GUID& guid, WCHAR* out)
{
    static const char digits[] = "0123456789ABCDEF";
    std::uint8_t bytes[16];
    // Data1 to Data3 print as numbers, Data4 as bytes in order.
    for (int i = 0; i < 4; ++i) {
        // Takes the highest byte first, so the digits read as the number whatever the machine's
        // byte order.
        bytes[i] = static_cast<std::uint8_t>(guid.Data1 >> (24 - 8 * i));
    }
    bytes[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<std::uint8_t>(guid.Data2);
    bytes[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<std::uint8_t>(guid.Data3);
    std::memcpy(bytes + 8, guid.Data4, 8);
    int pos = 0;
    out[pos++] = u'{';
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which yields digit groups of 8, 4, 4, 4 and 12.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out[pos++] = u'-';
        }
        out[pos++] = static_cast<WCHAR>(digits[bytes[i] >> 4]);
        out[pos++] = static_cast<WCHAR>(digits[bytes[i] & 0xF]);
    }
    out[pos++] = u'}';
    out[pos] = 0;
}

} // namespace

HRESULT CoCreateGuid(GUID* guid)
{
    if (guid == nullptr) {
        return E_INVALIDARG;
    }
    static std::mutex mutex;
    static std::mt19937_64 generator {std::random_device {}()};
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    {
        // The generator's state is shared by all threads, so both draws happen under the lock; the
        // fields are filled outside it.
        std::lock_guard lock(mutex);
        high = generator();
        low = generator();
    }
    guid->Data1 = static_cast<std::uint32_t>(high >> 32);
    guid->Data2 = static_cast<std::uint16_t>(high >> 16);
    // The top four bits are replaced by the version: low bits 0xABCD become 0x4BCD.
    guid->Data3 = static_cast<std::uint16_t>((high & 0x0FFF) | 0x4000); // version 4
    for (int i = 0; i < 8; ++i) {
        guid->Data4[i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    // Fixes the top two bits at binary 10, so 0xFF becomes 0xBF and this byte's first digit is 8,
    // 9, A or B.
    guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80); // variant 1
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferMax)
{
    if (buffer == nullptr || bufferMax < kGuidTextUnits + 1) {
        return 0;
    }
    formatGuid(guid, buffer);
    return kGuidTextUnits + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    if (text == nullptr) {
        return E_INVALIDARG;
    }
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextUnits + 1) * sizeof(OLECHAR)));
    if (*text == nullptr) {
        return E_OUTOFMEMORY;
    }
    formatGuid(clsid, *text);
    return S_OK;
}

// malloc(0) may return null, which callers would take for lack of memory, so one byte is requested
// instead.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }
void CoTaskMemFree(LPVOID memory) { std::free(memory); }
