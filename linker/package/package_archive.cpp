#include "linker/package/package_archive.h"

#include "linker/package/archive_cursor.h"

PackageArchive::PackageArchive(const void* data, std::uint64_t size) : data_(data), size_(size)
{
    isOpen_ = listEntries();
    if (!isOpen_) {
        entries_.clear();
    }
}

PackageArchive::~PackageArchive() { close(); }

bool PackageArchive::listEntries()
{
    // A truncated archive opens and fails at its first header, so the
    // archive counts as open only when every header could be read.
    ArchiveCursor* lister = linkerNew<ArchiveCursor>(data_, size_);
    if (lister == nullptr) {
        return false;
    }
    bool ok = lister->isOpen();
    while (ok && lister->next()) {
        Entry entry;
        entry.name = lister->name(entry.isFolder);
        entries_.push_back(std::move(entry));
    }
    ok = ok && lister->atEnd();
    linkerDelete(lister);
    return ok;
}

std::uint32_t PackageArchive::entryCount() const { return static_cast<std::uint32_t>(entries_.size()); }

bool PackageArchive::entryName(std::uint32_t index, LinkerU16String& out) const
{
    if (index >= entries_.size()) {
        return false;
    }
    out = entries_[index].name;
    return true;
}

bool PackageArchive::findEntry(std::u16string_view name, std::uint32_t& index) const
{
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        if (std::u16string_view(entries_[i].name.data(), entries_[i].name.size()) == name) {
            index = i;
            return true;
        }
    }
    return false;
}

bool PackageArchive::moveCursorTo(std::uint32_t index)
{
    if (cursor_ == nullptr || cursor_->nextIndex() > index) {
        linkerDelete(cursor_);
        cursor_ = linkerNew<ArchiveCursor>(data_, size_);
        if (cursor_ == nullptr) {
            return false;
        }
    }
    while (cursor_->nextIndex() <= index) {
        if (!cursor_->next()) {
            return false;
        }
    }
    return true;
}

bool PackageArchive::extract(std::uint32_t index, AlignedBytes& out)
{
    if (!isOpen_ || index >= entries_.size()) {
        return false;
    }
    if (entries_[index].isFolder) {
        return true; // a folder has no bytes
    }
    if (!moveCursorTo(index)) {
        return false;
    }
    return cursor_->readData(out);
}

void PackageArchive::close()
{
    linkerDelete(cursor_);
    cursor_ = nullptr;
    entries_.clear();
    isOpen_ = false;
}
