// Records a peer sends over the live link: any bytes read as a
// send_to_schema and as a connection_schema. A record that reads must write
// compact JSON that reads back to the same text; a record that does not
// read must stay as it was; no exception may leave the readers. The
// record's path then goes through the hand-over's checks: its kind follows
// its last letters, and its destination is empty or a file directly inside
// the images folder. An accepted path is then handed on as the component
// does: the received-file copy into the images folder of a temporary
// project (from a small package file the target writes once) and the
// script text that loads the file, whose string literals must read back
// as the paths put in them.
#include "connector/component/received_file.h"
#include "connector/framework/connection_schema.h"
#include "connector/framework/send_to_schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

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

// A project folder of this process, with the images folder inside and the
// received file the copies are made from; the recycle bin an older file
// would go to lies inside it too.
struct Project {
    QTemporaryDir folder;
    QString imagesFolder;
    QString receivedFile;
    QByteArray receivedBytes = QByteArrayLiteral("7z package");

    Project()
    {
        // Qt warns on stderr of every file name it cannot encode; the
        // checks below judge the outcome, and the warnings would slow the run.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("sceneassets/images")) ||
            !QDir(folder.path()).mkpath(QStringLiteral("xdg"))) {
            std::abort();
        }
        ::setenv("HOME", folder.path().toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/xdg")).toUtf8().constData(), 1);
        imagesFolder = hostPath(folder.path() + QStringLiteral("/sceneassets/images"));
        receivedFile = hostPath(folder.path() + QStringLiteral("/received.qntar"));
        QFile file(folder.path() + QStringLiteral("/received.qntar"));
        if (!file.open(QIODevice::WriteOnly) || file.write(receivedBytes) != receivedBytes.size()) {
            std::abort();
        }
    }

    static QString hostPath(QString path) { return path.replace(u'/', u'\\'); }

    QStringList imagesFolderFiles() const
    {
        return QDir(folder.path() + QStringLiteral("/sceneassets/images"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// Removed with everything in it when the process ends.
Project& project()
{
    static Project made;
    return made;
}

// The text of the MAXScript string literal at `at` (just after its opening
// quote) with its escapes undone; `at` moves past the closing quote. False
// when the literal does not end.
bool readScriptLiteral(const QString& text, qsizetype& at, QString& value)
{
    value.clear();
    while (at < text.size()) {
        QChar c = text[at++];
        if (c == u'"') {
            return true;
        }
        if (c == u'\\') {
            if (at == text.size()) {
                return false;
            }
            c = text[at++];
        }
        value += c;
    }
    return false;
}

// The script text is the fixed frame around two literals that hold exactly
// the script path and the file: no path can end its literal early.
void checkScriptText(Zel::Max::Connector::ReceivedFileKind kind, const QString& fileToLoad)
{
    using Zel::Max::Connector::ReceivedFileKind;
    const QString scriptPath = QStringLiteral("C:\\Program Files\\host\\") + Zel::Max::Connector::ConnectorScriptFile(kind);
    const QString text = Zel::Max::Connector::ConnectorScriptText(kind, scriptPath, fileToLoad);
    const QString head = QStringLiteral("filein(\"");
    const QString middle = kind == ReceivedFileKind::Preset ? QStringLiteral(")\n(\n\timportQuintariaConnectorPreset \"")
                                                            : QStringLiteral(")\n(\n\tcreateOrUpdateQuintariaConnectorQntar \"");
    const QString tail = QStringLiteral("\n)\n");
    if (!text.startsWith(head) || !text.endsWith(tail)) {
        std::abort();
    }
    qsizetype at = head.size();
    QString script;
    QString file;
    if (!readScriptLiteral(text, at, script) || script != scriptPath || text.mid(at, middle.size()) != middle) {
        std::abort();
    }
    at += middle.size();
    if (!readScriptLiteral(text, at, file) || file != fileToLoad || at != text.size() - tail.size()) {
        std::abort();
    }
}

// The received file copied to the path's place in the images folder: a
// copy that succeeds leaves exactly the received bytes there, one that
// fails leaves nothing, and neither leaves a temporary file. The copy is
// removed again so that the next input starts from an empty folder.
void checkCopy(const QString& destination)
{
    Project& p = project();
    const bool copied = Zel::Max::Connector::ReplaceWithCopy(p.receivedFile, destination);
    QFile copy(Zel::Max::Connector::QtFilePath(destination));
    if (copied) {
        if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != p.receivedBytes) {
            std::abort();
        }
        copy.close();
        if (p.imagesFolderFiles().size() != 1 || !copy.remove()) {
            std::abort();
        }
    }
    if (!p.imagesFolderFiles().isEmpty()) {
        std::abort(); // a failed copy or a temporary file left behind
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
    if (kind == ReceivedFileKind::None) {
        return;
    }
    // Without a project the file is loaded from where it is.
    checkScriptText(kind, path);
    const QString& images = project().imagesFolder;
    QString destination = Zel::Max::Connector::ImagesFolderDestination(images, path);
    if (destination.isEmpty()) {
        return;
    }
    QString leaf = destination.mid(images.size() + 1);
    if (!destination.startsWith(images + u'\\') || leaf.isEmpty() || leaf.contains(u'\\') || leaf == QStringLiteral("..") ||
        leaf == QStringLiteral(".")) {
        std::abort(); // outside the images folder
    }
    checkCopy(destination);
    checkScriptText(kind, destination);
}

} // namespace

// The recursive JSON reader allocates from many distinct stacks; keeping
// none of them holds AddressSanitizer's stack store (and the run's speed)
// steady over a long run. Leaks are still found, only without their stacks.
extern "C" const char* __asan_default_options() { return "malloc_context_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    checkRoundTrip<send_to_schema>(text);
    checkRoundTrip<connection_schema>(text);
    checkExtension(text);
    checkHandOverPath(text);
    return 0;
}
