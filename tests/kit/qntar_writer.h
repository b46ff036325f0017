// Writes .qntar package archives (7z) for tests through the archive
// library's 7z writer. Entries with data keep their insertion order; the
// writer lists folders and empty files after them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TestKit {

class QntarWriter {
public:
    enum class Compression { Store, Lzma2 };

    QntarWriter& file(const std::string& path, const std::vector<std::uint8_t>& bytes);
    QntarWriter& file(const std::string& path, std::string_view text);
    QntarWriter& folder(const std::string& path);

    // Empty on failure.
    std::vector<std::uint8_t> build(Compression compression = Compression::Lzma2) const;

private:
    struct Entry {
        std::string path;
        std::vector<std::uint8_t> bytes;
        bool isFolder;
    };
    std::vector<Entry> entries_;
};

} // namespace TestKit
