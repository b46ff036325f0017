// Scene files as the host writes and reads them: the class data of every
// class in the directory, then every object reachable from the roots through
// references, each with its class, its reference ids and its own chunks.
// Loading brackets the work with the file-open notifications: 9 before
// anything is read; then class data, fresh objects, their chunks, their
// references, the back-patches; then 10.
//
// File layout (chunks, see ioapi.h): 0x1000 class data (per class 0x1001:
// header 0x1002 {super class, class id}, contents 0x1003); 0x2000 objects
// (per object 0x2001: header 0x2002 {super class, class id}, references
// 0x2003 {count, ids}, contents 0x2004); 0x3000 roots {count, ids}.
//
// Tests edit saved scenes through ReadObjects and WriteObjects: each
// object's own chunks (the top-level chunks of its contents) come out as
// {id, bytes}, and written back (altered, cut, added or removed) they
// replace that object's contents, every enclosing length made anew; so a
// damaged scene starts from a real one.
#pragma once

#include <ref.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MaxHost {

class SceneFile {
public:
    // Writes the scene of these root objects; false when the file cannot be
    // written.
    static bool Save(const std::u16string& path, const std::vector<ReferenceTarget*>& roots);
    // Reads a scene into fresh objects and returns its roots; empty (and a
    // reason) when the file is missing, damaged or names an unknown class.
    static std::vector<ReferenceTarget*> Load(const std::u16string& path, std::string* error = nullptr);

    // One chunk of an object's contents: its id, whether it holds further
    // chunks, and its bytes (for a container, the encoded chunks inside).
    struct Chunk {
        USHORT id = 0;
        bool container = false;
        std::vector<std::uint8_t> bytes;
    };
    struct ObjectChunks {
        SClass_ID superClass = 0;
        Class_ID classId;
        std::vector<Chunk> chunks;
    };
    // Every object of the scene file in file order; empty (and a reason)
    // when the file cannot be read or its chunks do not nest.
    static std::vector<ObjectChunks> ReadObjects(const std::u16string& path, std::string* error = nullptr);
    // Replaces the contents of the file's objects, in file order, by the
    // chunks given (objects beyond the list keep theirs); false when the
    // file cannot be read or written.
    static bool WriteObjects(const std::u16string& path, const std::vector<ObjectChunks>& objects);
};

} // namespace MaxHost
