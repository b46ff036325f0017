// Records a peer sends over the live link: any bytes read as a
// send_to_schema and as a connection_schema. A record that reads must write
// compact JSON that reads back to the same text; a record that does not
// read must stay as it was; no exception may leave the readers. The
// record's path then goes through the hand-over's checks: its kind follows
// its last letters, and its destination is empty or a file directly inside
// the images folder.
#include "connector/component/received_file.h"
#include "connector/framework/connection_schema.h"
#include "connector/framework/send_to_schema.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace Quintaria::Connector::Framework::Details;

template <typename Record>
void checkRoundTrip(const std::string& text)
{
    Record record;
    std::string before = record.toString();
    if (!record.parse(text)) {
        if (record.toString() != before) {
            std::abort(); // a refused record changed
        }
        return;
    }
    std::string written = record.toString();
    Record again;
    if (!again.parse(written) || again.toString() != written) {
        std::abort();
    }
}

void checkExtension(const std::string& text)
{
    send_to_schema record;
    record.parse(text);
    std::string extension = record.extension();
    const std::string& path = record.path;
    bool hasDot = path.find('.') != std::string::npos;
    if (extension.size() > path.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0) {
        std::abort(); // not a suffix of the path
    }
    if (hasDot ? extension.find('.') != std::string::npos : extension != path) {
        std::abort();
    }
}

void checkHandOverPath(const std::string& text)
{
    Quintaria::Connector::Framework::Details::send_to_schema record;
    record.parse(text);
    QString path = QString::fromLocal8Bit(record.path.data(), static_cast<qsizetype>(record.path.size()));
    using Zel::Max::Connector::ReceivedFileKind;
    ReceivedFileKind kind = Zel::Max::Connector::KindOfReceivedFile(path);
    if ((kind == ReceivedFileKind::Package) != path.endsWith(QStringLiteral("qntar"), Qt::CaseInsensitive)) {
        std::abort();
    }
    const QString images = QStringLiteral("\\proj\\sceneassets\\images");
    QString destination = Zel::Max::Connector::ImagesFolderDestination(images, path);
    if (destination.isEmpty()) {
        return;
    }
    QString leaf = destination.mid(images.size() + 1);
    if (!destination.startsWith(images + u'\\') || leaf.isEmpty() || leaf.contains(u'\\') || leaf == QStringLiteral("..") ||
        leaf == QStringLiteral(".")) {
        std::abort(); // outside the images folder
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    checkRoundTrip<send_to_schema>(text);
    checkRoundTrip<connection_schema>(text);
    checkExtension(text);
    checkHandOverPath(text);
    return 0;
}
