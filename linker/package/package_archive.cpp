/*
 * Goes over the archive with two cursors in turn: the constructor lists the names with a temporary
 * one, and extraction keeps another between calls. Both move the position of the same source_, so
 * the lister is deleted before the second is made. An entry's index in entries_ matches the
 * cursor's count because both follow archive order.
 */
#include "linker/package/package_archive.h"

#include "linker/package/archive_cursor.h"

PackageArchive::PackageArchive(const void* data, std::uint64_t size) : memory_(data, size), source_(memory_)
{
    open();
}

PackageArchive::PackageArchive(ArchiveByteSource& source) : memory_(nullptr, 0), source_(source) { open(); }

void PackageArchive::open()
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
    ArchiveCursor* lister = newCursor();
    if (lister == nullptr) {
        return false;
    }
    bool ok = lister->isOpen();
    while (ok && lister->next()) {
        Entry entry;
        entry.name = lister->name(entry.isFolder);
        entries_.push_back(std::move(entry));
    }
    // next() returns false on an error as well as at the end, so atEnd() decides whether the
    // listing is complete.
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

ArchiveCursor* PackageArchive::newCursor()
{
    std::int64_t start = 0;
    // The previous cursor left the source wherever it stopped reading, and a new one starts at the
    // current position.
    source_.seek(start, ArchiveByteSource::kBegin);
    return linkerNew<ArchiveCursor>(source_);
}

bool PackageArchive::moveCursorTo(std::uint32_t index)
{
    // nextIndex() is one past the current entry. With entry 5 current it is 6: a request for 7
    // continues forward, while one for 5 or lower needs a new cursor.
    if (cursor_ == nullptr || cursor_->nextIndex() > index) {
        linkerDelete(cursor_);
        cursor_ = nullptr;
        cursor_ = newCursor();
        if (cursor_ == nullptr) {
            return false;
        }
    }
    // Ends with the requested entry current: for index 2 a new cursor steps three times, leaving
    // nextIndex() at 3.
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
    // A folder succeeds with out unchanged, so out's size then says nothing about this entry.
    if (entries_[index].isFolder) {
        return true; // a folder has no bytes
    }
    if (!moveCursorTo(index)) {
        return false;
    }
    return cursor_->readData(out);
}

bool PackageArchive::extractInto(std::uint32_t index, AlignedBytes& buffer, std::uint64_t& length)
{
    length = 0;
    if (!isOpen_ || index >= entries_.size()) {
        return false;
    }
    if (entries_[index].isFolder) {
        return true;
    }
    return moveCursorTo(index) && cursor_->readInto(buffer, length);
}

void PackageArchive::close()
{
    // The destructor calls this again after an explicit close(), so cursor_ must be null by then
    // or it would be deleted twice.
    linkerDelete(cursor_);
    cursor_ = nullptr;
    entries_.clear();
    isOpen_ = false;
}
