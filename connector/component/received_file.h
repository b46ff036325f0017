// What the connector component does with a file a peer hands over, in
// pieces that know nothing of the link: which kind of file a path names,
// whether it may be loaded at all, where its copy goes in the project's
// images folder, how the copy replaces an older file there, and the
// MAXScript text that loads it. Paths are host paths ('\' separators)
// held in QStrings.
#pragma once

#include <QString>

namespace Zel::Max::Connector {

enum class ReceivedFileKind { None, Package, Preset };

// A package when the path ends with the letters "qntar", a preset when it
// ends with "qntprs"; case is ignored and no dot is looked for.
ReceivedFileKind KindOfReceivedFile(const QString& path);

// The path comes from another process: it must be absolute and name an
// existing regular file of a kind above, and name no network share or
// device (a path starting with two separators).
bool IsLoadableReceivedFile(const QString& path);

// The images folder's file for a received path: the folder, "\" and the
// leaf after the received path's last "\" or "/", normalised and made
// absolute. Empty when that would not be a file directly inside the folder
// (no leaf, "." or "..", or a leaf holding a NUL, which no file name does).
QString ImagesFolderDestination(const QString& imagesFolder, const QString& receivedPath);

// The path normalised and made absolute, as destinations are.
QString NormalizedAbsoluteHostPath(const QString& path);

// Whether both paths name the same file: equal with letter case ignored,
// as the host's file system compares names, or the same file on disk.
bool IsSameFile(const QString& first, const QString& second);

// Makes `destination` a copy of `source` without losing what was there
// when the copy fails: the bytes go to a temporary file beside the
// destination first; only then is an older file moved to the recycle bin
// and the temporary file renamed; a link at the destination is replaced,
// never written through. False (and the older file untouched, no
// temporary file left) when the copy or the rename fails, or when either
// path holds a NUL.
bool ReplaceWithCopy(const QString& source, const QString& destination);

// The MAXScript text that loads the script file and calls its function with
// the file to load, both written as MAXScript string literals.
QString ConnectorScriptText(ReceivedFileKind kind, const QString& scriptPath, const QString& fileToLoad);

// The script file beside the plug-in, relative to the install root.
QString ConnectorScriptFile(ReceivedFileKind kind);

// A host path as Qt's file classes take it on this system.
QString QtFilePath(const QString& hostPath);

} // namespace Zel::Max::Connector
