/*
 * Collects files and folders in a list and turns them into a 7z archive in memory through
 * libarchive. Building leaves the list unchanged, so it can be repeated, for instance with the
 * other compression. One flag carries success from the setup through the entries to the close, and
 * a failed step ends in an empty result.
 */
#include "tests/kit/qntar_writer.h"

#include <archive.h>
#include <archive_entry.h>

namespace TestKit {
namespace {

// libarchive reads the returned count as the bytes consumed, so the full length tells it that
// nothing is left over.
la_ssize_t appendBytes(archive*, void* sink, const void* buffer, size_t length)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(sink);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    out.insert(out.end(), bytes, bytes + length);
    return static_cast<la_ssize_t>(length);
}

} // namespace

QntarWriter& QntarWriter::file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    entries_.push_back({path, bytes, false});
    return *this;
}

QntarWriter& QntarWriter::file(const std::string& path, std::string_view text)
{
    return file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

QntarWriter& QntarWriter::folder(const std::string& path)
{
    entries_.push_back({path, {}, true});
    return *this;
}

std::vector<std::uint8_t> QntarWriter::build(Compression compression) const
{
    std::vector<std::uint8_t> out;
    archive* writer = archive_write_new();
    // No padding after the archive: its last byte is the archive's own.
    bool ok = writer != nullptr && archive_write_set_format_7zip(writer) == ARCHIVE_OK &&
              archive_write_set_bytes_in_last_block(writer, 1) == ARCHIVE_OK &&
              archive_write_set_format_option(writer, "7zip", "compression",
                                              compression == Compression::Store ? "store" : "lzma2") == ARCHIVE_OK &&
              archive_write_open(writer, &out, nullptr, appendBytes, nullptr) == ARCHIVE_OK;
    for (const Entry& item : entries_) {
        // Also covers a null writer: ok is false then, and no entry is written to it.
        if (!ok) {
            break;
        }
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_filetype(entry, item.isFolder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, item.isFolder ? 0755 : 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.bytes.size()));
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        // Folders and empty files consist of a header alone.
        if (ok && !item.bytes.empty()) {
            ok = archive_write_data(writer, item.bytes.data(), item.bytes.size()) ==
                 static_cast<la_ssize_t>(item.bytes.size());
        }
        archive_entry_free(entry);
    }
    if (writer != nullptr) {
        // The close stands first in the expression so that it runs even after an earlier failure.
        // It still writes archive data into out and can fail itself, so success is known only
        // afterwards.
        ok = archive_write_close(writer) == ARCHIVE_OK && ok;
        archive_write_free(writer);
    }
    return ok ? out : std::vector<std::uint8_t>();
}

} // namespace TestKit
