/*
 * Keeps an in-memory registry that answers the Windows open, query and close calls, while test
 * functions fill, clear or load it. RegOpenKeyExW turns a root or an already open key plus a
 * subpath into a heap record, and RegQueryValueExW joins that record's root and path with a value
 * name to search one sorted map. The map, the set of open handles and the backing file name are
 * guarded by one mutex, taken in the public functions rather than in the helpers.
 */
#include "kernel_object.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include <win32_test_controls.h>

// The registry: a map from (root, key path, value name) to (type, bytes).
// Key paths and value names compare case-insensitively (ASCII), as on
// Windows. An open key is a heap record of its root and path.
//
// File form (RegistryUseFile): one value a line,
//   <root number in hex> TAB <key, UTF-8> TAB <name, UTF-8> TAB <type> TAB <hex bytes>
// read with every field checked; keys and names hold no tab or line feed.

namespace {

// Both strings must already have passed through folded(), because operator< compares them exactly.
// Ordering by root, then key, then name also fixes the line order in the backing file.
struct ValueKey {
    std::uintptr_t root;
    std::u16string key;
    std::u16string name;
    bool operator<(const ValueKey& other) const
    {
        return std::tie(root, key, name) < std::tie(other.root, other.key, other.name);
    }
};
struct Value {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

struct OpenKey {
    static constexpr std::uint32_t kLive = 0x52454B59u;
    std::uint32_t magic = kLive;
    std::uintptr_t root;
    std::u16string key;
};

std::mutex registryMutex;
std::map<ValueKey, Value> values;
std::set<const OpenKey*> openKeys; // handles are checked here before use
std::string backingFile;

std::u16string folded(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    while (!out.empty() && out.back() == u'\\') {
        out.pop_back();
    }
    return out;
}

bool isRoot(std::uintptr_t root)
{
    return root == 0x80000000u || root == 0x80000001u || root == 0x80000002u || root == 0x80000003u ||
           root == 0x80000005u;
}

void writeBackingFile()
{
    if (backingFile.empty()) {
        return;
    }
    std::ofstream out(backingFile, std::ios::binary | std::ios::trunc);
    static const char digits[] = "0123456789abcdef";
    for (const auto& [key, value] : values) {
        // The stream goes back to std::dec after the root because parseLine accepts only decimal
        // digits for the type.
        out << std::hex << key.root << std::dec << '\t' << win32::utf8FromWide(key.key) << '\t'
            << win32::utf8FromWide(key.name) << '\t' << value.type << '\t';
        for (std::uint8_t byte : value.bytes) {
            out << digits[byte >> 4] << digits[byte & 0xF];
        }
        out << '\n';
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns false on the first field that breaks the form; key and value may then be partly filled
// and must not be used. For example, the fields 80000001, software\app, port, 4 and 2a000000 give
// type 4 and the bytes 2A 00 00 00.
bool parseLine(const std::string& line, ValueKey& key, Value& value)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    // The length limits keep the sums below from overflowing: eight hex digits fit 32 bits, and
    // ten decimal digits reach at most 9999999999, which the 64-bit type holds until the range
    // check.
    if (fields.size() != 5 || fields[0].empty() || fields[0].size() > 8 || fields[3].empty() || fields[3].size() > 10 ||
        fields[4].size() % 2 != 0) {
        return false;
    }
    std::uintptr_t root = 0;
    for (char c : fields[0]) {
        int d = hexDigit(c);
        if (d < 0) return false;
        root = root * 16 + static_cast<unsigned>(d);
    }
    std::uint64_t type = 0;
    for (char c : fields[3]) {
        if (c < '0' || c > '9') return false;
        type = type * 10 + static_cast<unsigned>(c - '0');
    }
    if (!isRoot(root) || type > 0xFFFFFFFFu) {
        return false;
    }
    key = {root, folded(win32::wideFromUtf8(fields[1])), folded(win32::wideFromUtf8(fields[2]))};
    value.type = static_cast<DWORD>(type);
    value.bytes.clear();
    for (std::size_t i = 0; i < fields[4].size(); i += 2) {
        int high = hexDigit(fields[4][i]);
        int low = hexDigit(fields[4][i + 1]);
        if (high < 0 || low < 0) return false;
        value.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// The open key behind a handle, or null; the caller holds registryMutex.
OpenKey* keyFromHandle(HKEY key)
{
    auto* open = reinterpret_cast<OpenKey*>(key);
    // The set lookup compares addresses only, so a handle that is not open is rejected without
    // being dereferenced.
    return openKeys.count(open) != 0 ? open : nullptr;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    std::lock_guard lock(registryMutex);
    std::uintptr_t rootId = reinterpret_cast<std::uintptr_t>(root);
    std::u16string path;
    if (OpenKey* parent = isRoot(rootId) ? nullptr : keyFromHandle(root)) {
        rootId = parent->root;
        path = parent->key;
    } else if (!isRoot(rootId)) {
        return ERROR_INVALID_HANDLE;
    }
    if (subKey != nullptr && subKey[0] != 0) {
        path = path.empty() ? folded(subKey) : path + u'\\' + folded(subKey);
    }
    // A key exists when a value lies at it or under it.
    bool exists = path.empty();
    // The backslash test stops a partial name from matching: software\app is found through
    // software\app\x but not through software\apple, whose character after the prefix is l.
    for (const auto& [key, value] : values) {
        if (key.root == rootId &&
            (key.key == path || (key.key.size() > path.size() && key.key.compare(0, path.size(), path) == 0 &&
                                 key.key[path.size()] == u'\\'))) {
            exists = true;
            break;
        }
    }
    if (!exists) {
        return ERROR_FILE_NOT_FOUND;
    }
    auto* open = new OpenKey {OpenKey::kLive, rootId, path};
    openKeys.insert(open);
    *result = reinterpret_cast<HKEY>(open);
    return ERROR_SUCCESS;
}

// Follows the size protocol of the Windows call: with null data only the size is reported, and
// with too small a buffer no data is copied. A 4-byte value queried with a *dataSize of 2 sets
// *dataSize to 4 and returns ERROR_MORE_DATA, after the type has been stored.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    std::lock_guard lock(registryMutex);
    OpenKey* open = keyFromHandle(key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    auto found = values.find({open->root, open->key, folded(valueName != nullptr ? valueName : u"")});
    if (found == values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const Value& value = found->second;
    if (type != nullptr) {
        *type = value.type;
    }
    auto size = static_cast<DWORD>(value.bytes.size());
    if (dataSize == nullptr) {
        return ERROR_SUCCESS;
    }
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && size != 0) {
        std::memcpy(data, value.bytes.data(), size);
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    std::lock_guard lock(registryMutex);
    OpenKey* open = keyFromHandle(key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // The set must lose the pointer along with the record, or keyFromHandle would go on accepting
    // a freed one.
    openKeys.erase(open);
    delete open;
    return ERROR_SUCCESS;
}

namespace win32test {

void RegistryClear()
{
    std::lock_guard lock(registryMutex);
    values.clear();
    writeBackingFile();
}

void RegistrySetValue(HKEY root, const std::u16string& subKey, const std::u16string& name, DWORD type,
                      const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(registryMutex);
    values[{reinterpret_cast<std::uintptr_t>(root), folded(subKey), folded(name)}] = {type, bytes};
    writeBackingFile();
}

// Stores the text with its two-byte terminator: ab takes (2 + 1) * 2 = 6 bytes. registryMutex must
// not be held here, since RegistrySetValue locks it and std::mutex is not recursive.
void RegistrySetString(HKEY root, const std::u16string& subKey, const std::u16string& name, const std::u16string& text)
{
    std::vector<std::uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    RegistrySetValue(root, subKey, name, REG_SZ, bytes);
}

// Replaces the registry's content with the file's, all or nothing: one malformed line empties the
// map and returns false. An empty path detaches the registry from its file.
bool RegistryUseFile(const std::string& path)
{
    std::lock_guard lock(registryMutex);
    values.clear();
    // Stored before the file is opened, so that a path with no file yet is written by the next
    // RegistrySetValue.
    backingFile = path;
    if (path.empty()) {
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return true; // an absent file is an empty registry
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        ValueKey key;
        Value value;
        if (!parseLine(line, key, value)) {
            values.clear();
            return false;
        }
        // When two lines name the same value after folding, the later one wins.
        values[key] = value;
    }
    return true;
}

} // namespace win32test
