// A check of a 7z archive's header made before the archive library reads it.
//
// The library sizes its tables from the counts in the header database (pack
// streams, folders with their coders and streams, sub-streams, digests,
// files and the per-file properties: empty streams, empty files, names,
// times, attributes) before it finds out whether the header holds what they
// count, so a header of a few bytes can make it reserve gigabytes. The check
// walks the whole database the way the library reads it, without reserving
// anything per count, and refuses any count that the database bytes after it
// could not describe. A compressed ("encoded") header is decoded on the way
// through a small window, so what is walked is what the library would read.
#pragma once

class ArchiveByteSource;

// True when the archive's header database can be handed to the library;
// false for a header that cannot be real (a damaged package). Archives the
// library refuses on its own at once (too short, not 7z) pass. The source is
// left at its start.
bool sevenZipHeaderFits(ArchiveByteSource& source);
