#include "connector/component/received_file.h"

#include <Path.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Zel::Max::Connector {
namespace {

MaxSDK::Util::Path ToHostPath(const QString& path)
{
    return MaxSDK::Util::Path(MSTR(std::u16string(reinterpret_cast<const char16_t*>(path.utf16()), path.size())));
}

QString FromHostPath(const MaxSDK::Util::Path& path)
{
    const std::u16string& text = path.GetString().str();
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Every backslash doubled, every double quote preceded by a backslash.
QString EscapeForMaxScriptString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

// Copies in blocks, so a large package is never held whole; one buffer of
// at most a block, no larger than the file, serves every block.
bool CopyBytes(QFile& source, QFile& target)
{
    constexpr qint64 kBlock = 1 << 20;
    std::vector<char> block(static_cast<std::size_t>(std::clamp<qint64>(source.size(), 1, kBlock)));
    for (;;) {
        const qint64 read = source.read(block.data(), static_cast<qint64>(block.size()));
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            return target.flush();
        }
        if (target.write(block.data(), read) != read) {
            return false;
        }
    }
}

} // namespace

ReceivedFileKind KindOfReceivedFile(const QString& path)
{
    if (path.endsWith(QStringLiteral("qntar"), Qt::CaseInsensitive)) {
        return ReceivedFileKind::Package;
    }
    if (path.endsWith(QStringLiteral("qntprs"), Qt::CaseInsensitive)) {
        return ReceivedFileKind::Preset;
    }
    return ReceivedFileKind::None;
}

bool IsLoadableReceivedFile(const QString& path)
{
    if (KindOfReceivedFile(path) == ReceivedFileKind::None || !ToHostPath(path).IsAbsolute()) {
        return false;
    }
    // Network shares and device paths (\\server\share, \\?\, \\.\) are
    // refused like relative ones: a peer does not make the host open them.
    auto isSeparator = [](QChar c) { return c == u'\\' || c == u'/'; };
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        return false;
    }
    QFileInfo info(QtFilePath(path));
    return info.exists() && info.isFile();
}

QString ImagesFolderDestination(const QString& imagesFolder, const QString& receivedPath)
{
    qsizetype separator = std::max(receivedPath.lastIndexOf(u'\\'), receivedPath.lastIndexOf(u'/'));
    QString leaf = receivedPath.mid(separator + 1);
    if (leaf.isEmpty() || leaf == QStringLiteral(".") || leaf == QStringLiteral("..") || leaf.contains(QChar(0))) {
        return {};
    }
    MaxSDK::Util::Path folder = ToHostPath(imagesFolder);
    folder.ConvertToAbsolute();
    QString folderText = FromHostPath(folder);
    if (folderText.size() > 1 && folderText.endsWith(u'\\')) {
        folder = ToHostPath(folderText.chopped(1));
    }
    MaxSDK::Util::Path destination = folder;
    destination.Append(ToHostPath(leaf));
    destination.ConvertToAbsolute();
    MaxSDK::Util::Path parent = destination;
    parent.RemoveLeaf();
    if (!(parent == folder)) {
        return {};
    }
    return FromHostPath(destination);
}

QString NormalizedAbsoluteHostPath(const QString& path)
{
    MaxSDK::Util::Path hostPath = ToHostPath(path);
    hostPath.ConvertToAbsolute();
    return FromHostPath(hostPath);
}

bool IsSameFile(const QString& first, const QString& second)
{
    const QString a = NormalizedAbsoluteHostPath(first);
    const QString b = NormalizedAbsoluteHostPath(second);
    if (a.compare(b, Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (a.contains(QChar(0)) || b.contains(QChar(0))) {
        return false;
    }
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(QtFilePath(a).toStdU16String()),
                                       std::filesystem::path(QtFilePath(b).toStdU16String()), error) &&
           !error;
}

bool ReplaceWithCopy(const QString& source, const QString& destination)
{
    // The system's file names end at a NUL: a temporary file named after
    // such a destination would be made under the name cut there instead.
    if (source.contains(QChar(0)) || destination.contains(QChar(0))) {
        return false;
    }
    QFile input(QtFilePath(source));
    if (!input.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString target = QtFilePath(destination);
    QTemporaryFile temporary(target + QStringLiteral(".XXXXXX"));
    temporary.setAutoRemove(true);
    if (!temporary.open() || !CopyBytes(input, temporary)) {
        return false;
    }
    temporary.close();
    // As a plain copy would, the new file gets the received file's rights,
    // not the temporary file's private ones.
    temporary.setPermissions(input.permissions());
    // A link at the destination (even one that names nothing) is replaced
    // like any older file, never written through.
    const QFileInfo older(target);
    if (older.exists() || older.isSymLink()) {
        QFile::moveToTrash(target);
    }
    if (QFileInfo(target).isSymLink() && !QFile::remove(target)) {
        return false;
    }
    // The rename refuses to replace a file: an older file that could not be
    // moved away stays, and the temporary file goes with `temporary`.
    if (!QFile::rename(temporary.fileName(), target)) {
        return false;
    }
    temporary.setAutoRemove(false);
    return true;
}

QString ConnectorScriptFile(ReceivedFileKind kind)
{
    return kind == ReceivedFileKind::Preset ? QStringLiteral("scripts\\QuintariaConnectorImportQntprs.ms")
                                            : QStringLiteral("scripts\\QuintariaConnectorLoadQntar.ms");
}

QString ConnectorScriptText(ReceivedFileKind kind, const QString& scriptPath, const QString& fileToLoad)
{
    QString text = kind == ReceivedFileKind::Preset
                       ? QStringLiteral("filein(\"%1\")\n(\n\timportQuintariaConnectorPreset \"%2\"\n)\n")
                       : QStringLiteral("filein(\"%1\")\n(\n\tcreateOrUpdateQuintariaConnectorQntar \"%2\"\n)\n");
    // Both in one pass, so a "%2" inside the first path stays as it is.
    return text.arg(EscapeForMaxScriptString(scriptPath), EscapeForMaxScriptString(fileToLoad));
}

QString QtFilePath(const QString& hostPath)
{
    QString path = hostPath;
    path.replace(u'\\', u'/');
    return path;
}

} // namespace Zel::Max::Connector
