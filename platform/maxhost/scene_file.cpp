/*
 * Saves a graph of referenced objects as nested binary chunks, loads it back, and reads or
 * replaces the objects' saved chunks without creating any object. Save gives each reachable object
 * a number and writes class data, objects and roots; Load creates the objects in file order, so an
 * object's position in its list is its number again, and only then connects references.
 * ReadObjects and WriteObjects instead parse the raw bytes into a chunk tree and match objects by
 * position, so a list passed to WriteObjects must keep the order ReadObjects gave.
 */
#include "scene_file.h"

#include <control.h>
#include <iparamb2.h>
#include <notify.h>
#include <plugapi.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace MaxHost {
namespace {

// Class data holds class entries, each with a header and contents; objects holds object entries,
// each with a header, references and contents; roots holds a plain id list. These values are
// stored in the files, so changing one makes existing files unreadable.
constexpr USHORT kClassData = 0x1000;
constexpr USHORT kClassEntry = 0x1001;
constexpr USHORT kClassHeader = 0x1002;
constexpr USHORT kClassContents = 0x1003;
constexpr USHORT kObjects = 0x2000;
constexpr USHORT kObjectEntry = 0x2001;
constexpr USHORT kObjectHeader = 0x2002;
constexpr USHORT kObjectRefs = 0x2003;
constexpr USHORT kObjectContents = 0x2004;
constexpr USHORT kRoots = 0x3000;

// Writes the lowest byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
void writeU32(ISave& save, std::uint32_t value)
{
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    save.Write(bytes, 4, nullptr);
}

bool readU32(ILoad& load, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    ULONG got = 0;
    if (load.Read(bytes, 4, &got) != IO_OK) {
        return false;
    }
    // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted
    // by 24 as a signed int would reach the sign bit.
    value = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

// A count of 4-byte ids, checked against what the chunk still holds.
bool readIds(ILoad& load, std::vector<int>& ids)
{
    std::uint32_t count = 0;
    // The check comes before the resize, so a damaged count cannot ask for a huge allocation. With
    // a chunk length of 16, a count of 5 is refused because 16 / 4 is 4.
    if (!readU32(load, count) || count > load.CurChunkLength() / 4) {
        return false;
    }
    ids.resize(count);
    for (int& id : ids) {
        std::uint32_t value = 0;
        if (!readU32(load, value)) {
            return false;
        }
        // Brings 0xFFFFFFFF back to -1, the id Save writes for an empty reference.
        id = static_cast<int>(value);
    }
    return true;
}

void writeHeader(ISave& save, USHORT chunk, SClass_ID superClass, Class_ID classId)
{
    save.BeginChunk(chunk);
    writeU32(save, superClass);
    writeU32(save, classId.PartA());
    writeU32(save, classId.PartB());
    save.EndChunk();
}

bool readHeader(ILoad& load, SClass_ID& superClass, Class_ID& classId)
{
    // The outputs are set only after all three reads succeed, so a short header leaves the
    // caller's values as they were.
    std::uint32_t s = 0, a = 0, b = 0;
    if (!readU32(load, s) || !readU32(load, a) || !readU32(load, b)) {
        return false;
    }
    superClass = s;
    classId = Class_ID(a, b);
    return true;
}

ReferenceTarget* createObject(SClass_ID superClass, Class_ID classId)
{
    // The host's own classes: parameter blocks and controllers.
    if (superClass == PARAMETER_BLOCK2_CLASS_ID) {
        // The block starts without descriptor or owner; Load sets the owner when it connects the
        // first object that refers to it.
        return new IParamBlock2(nullptr, nullptr);
    }
    // The default controller is kept only when its class is the one asked for. Otherwise it is
    // deleted and the class directory is searched, which is how controllers from plug-ins are
    // found.
    if (Control* control = NewDefaultController(superClass); control != nullptr) {
        if (control->ClassID() == classId) {
            return control;
        }
        control->DeleteThis();
    }
    ClassDesc* desc = ClassDirectory::GetInstance().FindClass(superClass, classId);
    if (desc == nullptr) {
        return nullptr;
    }
    auto* anim = static_cast<Animatable*>(desc->Create(TRUE));
    return anim != nullptr ? dynamic_cast<ReferenceTarget*>(anim) : nullptr;
}


// A chunk of a scene file as a tree: its raw contents, and for a container
// the chunks inside (encoded from those when present, else from the raw
// bytes).
struct TreeChunk {
    USHORT id = 0;
    bool container = false;
    // For a container these bytes include the headers of the nested chunks, so each level carries
    // its own copy of everything below it.
    std::vector<std::uint8_t> contents;
    std::vector<TreeChunk> children;
};

// Two bytes of id, then a four-byte word whose top bit marks a container and whose other 31 bits
// give the length, header included.
constexpr std::size_t kChunkHeader = 6;
constexpr std::uint32_t kContainerBit = 0x80000000u;
// Bounds the recursion on damaged or hostile nesting: the file's top level is depth 0, and a chunk
// found at depth 65 fails the parse.
constexpr int kMaxChunkDepth = 64;

// Appends the chunks lying side by side in the range and recurses into containers. The bytes 01 20
// 0A 00 00 80 give id 0x2001 and word 0x8000000A: a container of length 10, so 4 bytes of contents
// follow. On failure, out may already hold earlier chunks.
bool parseTree(const std::uint8_t* data, std::size_t size, std::vector<TreeChunk>& out, int depth)
{
    std::size_t at = 0;
    while (at < size) {
        if (size - at < kChunkHeader || depth > kMaxChunkDepth) {
            return false;
        }
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word |= static_cast<std::uint32_t>(data[at + 2 + static_cast<std::size_t>(i)]) << (8 * i);
        }
        const std::size_t length = word & ~kContainerBit;
        // A length below 6 could leave the position standing still, as 0 would, and one beyond the
        // remaining bytes would read past the buffer.
        if (length < kChunkHeader || length > size - at) {
            return false;
        }
        TreeChunk chunk;
        chunk.id = static_cast<USHORT>(data[at] | (data[at + 1] << 8));
        chunk.container = (word & kContainerBit) != 0;
        chunk.contents.assign(data + at + kChunkHeader, data + at + length);
        if (chunk.container && !parseTree(chunk.contents.data(), chunk.contents.size(), chunk.children, depth + 1)) {
            return false;
        }
        out.push_back(std::move(chunk));
        at += length;
    }
    return true;
}

void encodeTree(const TreeChunk& chunk, std::vector<std::uint8_t>& out)
{
    // The length is known only once the contents are written, so four zero bytes hold its place
    // and are patched at the end. The start is remembered because out may already hold other
    // chunks; 4 content bytes give a length of 10.
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>(chunk.id));
    out.push_back(static_cast<std::uint8_t>(chunk.id >> 8));
    out.insert(out.end(), 4, 0);
    // Children win over the raw bytes, so an edit below a container reaches the file without
    // updating the copies held by its ancestors.
    if (!chunk.children.empty()) {
        for (const TreeChunk& child : chunk.children) {
            encodeTree(child, out);
        }
    } else {
        out.insert(out.end(), chunk.contents.begin(), chunk.contents.end());
    }
    const std::uint32_t word = static_cast<std::uint32_t>(out.size() - start) | (chunk.container ? kContainerBit : 0);
    for (int i = 0; i < 4; ++i) {
        out[start + 2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

bool readFileBytes(const std::u16string& path, std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = _wfopen(path.c_str(), u"rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t block[65536];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(file);
    return true;
}

bool writeFileBytes(const std::u16string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = _wfopen(path.c_str(), u"wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the test so that it happens even after a short write, and its result
    // counts because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// The object entries (0x2001) of a scene tree, in file order.
std::vector<TreeChunk*> objectEntries(std::vector<TreeChunk>& tree)
{
    // The pointers lead into the tree's own vectors, so they hold only while no section or entry
    // is added, removed or moved.
    std::vector<TreeChunk*> entries;
    for (TreeChunk& section : tree) {
        if (section.id != kObjects) {
            continue;
        }
        for (TreeChunk& entry : section.children) {
            if (entry.id == kObjectEntry) {
                entries.push_back(&entry);
            }
        }
    }
    return entries;
}

TreeChunk* childOf(TreeChunk& parent, USHORT id)
{
    for (TreeChunk& child : parent.children) {
        if (child.id == id) {
            return &child;
        }
    }
    return nullptr;
}

} // namespace

std::vector<SceneFile::ObjectChunks> SceneFile::ReadObjects(const std::u16string& path, std::string* error)
{
    std::vector<std::uint8_t> bytes;
    std::vector<TreeChunk> tree;
    if (!readFileBytes(path, bytes) || !parseTree(bytes.data(), bytes.size(), tree, 0)) {
        if (error != nullptr) {
            *error = "the scene file cannot be read or its chunks do not nest";
        }
        return {};
    }
    std::vector<ObjectChunks> objects;
    for (TreeChunk* entry : objectEntries(tree)) {
        ObjectChunks object;
        // An entry without a full 12-byte header is still added to the result, which keeps
        // positions in step with the file for WriteObjects.
        if (TreeChunk* header = childOf(*entry, kObjectHeader); header != nullptr && header->contents.size() >= 12) {
            std::uint32_t s = 0, a = 0, b = 0;
            std::memcpy(&s, header->contents.data(), 4);
            std::memcpy(&a, header->contents.data() + 4, 4);
            std::memcpy(&b, header->contents.data() + 8, 4);
            object.superClass = s;
            object.classId = Class_ID(a, b);
        }
        if (TreeChunk* contents = childOf(*entry, kObjectContents)) {
            // Only the first level is split up; a nested container keeps its inner chunks as raw
            // bytes.
            for (const TreeChunk& chunk : contents->children) {
                object.chunks.push_back({chunk.id, chunk.container, chunk.contents});
            }
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

bool SceneFile::WriteObjects(const std::u16string& path, const std::vector<ObjectChunks>& objects)
{
    std::vector<std::uint8_t> bytes;
    std::vector<TreeChunk> tree;
    if (!readFileBytes(path, bytes) || !parseTree(bytes.data(), bytes.size(), tree, 0)) {
        return false;
    }
    std::vector<TreeChunk*> entries = objectEntries(tree);
    // Stops at the shorter list: with 3 entries and 2 objects, the third entry keeps its contents.
    // Only chunks are replaced; the class ids in the given objects are not written.
    for (std::size_t i = 0; i < entries.size() && i < objects.size(); ++i) {
        TreeChunk* contents = childOf(*entries[i], kObjectContents);
        if (contents == nullptr) {
            continue;
        }
        contents->children.clear();
        // The raw bytes must go too, since encodeTree falls back to them when there are no
        // children and would write the old contents again.
        contents->contents.clear();
        for (const Chunk& chunk : objects[i].chunks) {
            contents->children.push_back({chunk.id, chunk.container, chunk.bytes, {}});
        }
        contents->container = !contents->children.empty();
        // An emptied container is written as an empty data chunk.
    }
    std::vector<std::uint8_t> out;
    for (const TreeChunk& chunk : tree) {
        encodeTree(chunk, out);
    }
    return writeFileBytes(path, out);
}

bool SceneFile::Save(const std::u16string& path, const std::vector<ReferenceTarget*>& roots)
{
    // Every object reachable through references, numbered in visiting order.
    std::vector<ReferenceTarget*> objects;
    std::map<const void*, int> ids;
    // Roots and references are pushed in reverse so that they are popped in order, depth first.
    // With roots A and B, where A refers to C and D, the numbers are A 0, C 1, D 2, B 3.
    std::vector<ReferenceTarget*> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        ReferenceTarget* object = pending.back();
        pending.pop_back();
        // Skipping numbered objects writes a shared object once and ends the walk on reference
        // cycles.
        if (object == nullptr || ids.count(object) != 0) {
            continue;
        }
        ids[object] = static_cast<int>(objects.size());
        objects.push_back(object);
        for (int i = object->NumRefs() - 1; i >= 0; --i) {
            pending.push_back(object->GetReference(i));
        }
    }
    ISave save([&](void* target) {
        auto found = ids.find(target);
        return found != ids.end() ? found->second : -1;
    });
    save.BeginChunk(kClassData);
    for (ClassDesc* desc : ClassDirectory::GetInstance().Classes()) {
        save.BeginChunk(kClassEntry);
        // The header goes ahead of the contents because Load needs it to find the class, or create
        // the object, that reads them.
        writeHeader(save, kClassHeader, desc->SuperClassID(), desc->ClassID());
        save.BeginChunk(kClassContents);
        desc->Save(&save);
        save.EndChunk();
        save.EndChunk();
    }
    save.EndChunk();
    save.BeginChunk(kObjects);
    for (ReferenceTarget* object : objects) {
        save.BeginChunk(kObjectEntry);
        writeHeader(save, kObjectHeader, object->SuperClassID(), object->ClassID());
        save.BeginChunk(kObjectRefs);
        writeU32(save, static_cast<std::uint32_t>(object->NumRefs()));
        for (int i = 0; i < object->NumRefs(); ++i) {
            // An empty slot is written as -1 rather than left out, so the position in the list
            // stays the reference index: a null followed by object 1 is stored as 2, -1, 1.
            writeU32(save, static_cast<std::uint32_t>(save.GetRefID(object->GetReference(i))));
        }
        save.EndChunk();
        save.BeginChunk(kObjectContents);
        object->Save(&save);
        save.EndChunk();
        save.EndChunk();
    }
    save.EndChunk();
    save.BeginChunk(kRoots);
    writeU32(save, static_cast<std::uint32_t>(roots.size()));
    for (ReferenceTarget* root : roots) {
        writeU32(save, static_cast<std::uint32_t>(save.GetRefID(root)));
    }
    save.EndChunk();
    return writeFileBytes(path, save.TakeBytes());
}

std::vector<ReferenceTarget*> SceneFile::Load(const std::u16string& path, std::string* error)
{
    // Used only before any stored reference is connected; it deletes the objects created so far
    // and returns an empty list.
    auto fail = [&](const char* reason, std::vector<ReferenceTarget*>& made) {
        if (error != nullptr) {
            *error = reason;
        }
        for (ReferenceTarget* object : made) {
            if (object != nullptr) {
                object->DeleteThis();
            }
        }
        return std::vector<ReferenceTarget*>();
    };
    std::vector<ReferenceTarget*> objects;
    std::vector<std::uint8_t> bytes;
    if (!readFileBytes(path, bytes)) {
        return fail("the scene file cannot be opened", objects);
    }

    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    ILoad load(bytes.data(), bytes.size());
    std::vector<std::vector<int>> references;
    std::vector<int> rootIds;
    bool damaged = false;
    IOResult status = IO_OK;
    while (!damaged && (status = load.OpenChunk()) == IO_OK) {
        USHORT section = load.CurChunkID();
        if (section == kClassData || section == kObjects) {
            // Both sections have the same shape, entries holding a header followed by other
            // chunks, so one loop reads them and the chunk ids tell them apart.
            while (!damaged && (status = load.OpenChunk()) == IO_OK) {
                SClass_ID superClass = 0;
                Class_ID classId;
                ClassDesc* desc = nullptr;
                ReferenceTarget* object = nullptr;
                std::vector<int> refs;
                while (!damaged && (status = load.OpenChunk()) == IO_OK) {
                    USHORT id = load.CurChunkID();
                    if (id == kClassHeader || id == kObjectHeader) {
                        damaged = !readHeader(load, superClass, classId);
                        if (id == kClassHeader) {
                            // A class that is not loaded gives null here and its contents are
                            // passed over, whereas an object of an unknown class ends the whole
                            // load.
                            desc = ClassDirectory::GetInstance().FindClass(superClass, classId);
                        } else if (!damaged && (object = createObject(superClass, classId)) == nullptr) {
                            load.CloseChunk();
                            return fail("the scene names a class that is not loaded", objects);
                        }
                        // Added as soon as it exists, before its contents are read, so a later
                        // failure can still delete it.
                        if (object != nullptr) {
                            objects.push_back(object);
                        }
                    } else if (id == kClassContents && desc != nullptr) {
                        desc->Load(&load);
                    } else if (id == kObjectRefs) {
                        damaged = !readIds(load, refs);
                    } else if (id == kObjectContents && object != nullptr) {
                        object->Load(&load);
                    }
                    load.CloseChunk();
                }
                // The next OpenChunk one level up overwrites status, so an error is carried in
                // damaged.
                damaged = damaged || status == IO_ERROR;
                // An entry without a reference chunk adds an empty list, keeping references[k]
                // paired with objects[k].
                if (object != nullptr) {
                    references.push_back(refs);
                }
                load.CloseChunk();
            }
            damaged = damaged || status == IO_ERROR;
        } else if (section == kRoots) {
            damaged = !readIds(load, rootIds);
        }
        load.CloseChunk();
    }
    if (damaged || status == IO_ERROR) {
        return fail("the scene file is damaged", objects);
    }
    auto objectOf = [&](int id) -> ReferenceTarget* {
        return id >= 0 && static_cast<std::size_t>(id) < objects.size() ? objects[static_cast<std::size_t>(id)] : nullptr;
    };
    // Connecting waits until all objects exist, because a reference may name an object later in
    // the file or form a cycle.
    for (std::size_t k = 0; k < objects.size(); ++k) {
        for (std::size_t i = 0; i < references[k].size(); ++i) {
            ReferenceTarget* target = objectOf(references[k][i]);
            if (target == nullptr) {
                continue;
            }
            // What the object made for itself in that slot while being created goes.
            objects[k]->ReplaceReference(static_cast<int>(i), target, true);
            // The first object in file order that refers to an ownerless block becomes its owner;
            // later ones leave it unchanged.
            if (auto* block = dynamic_cast<IParamBlock2*>(target); block != nullptr && block->GetOwner() == nullptr) {
                block->SetOwner(objects[k]);
            }
        }
    }
    // Runs after the whole file is read, when any id an object noted during its own Load can be
    // turned into an address.
    load.ResolveBackpatches([&](int id) -> void* { return objectOf(id); });
    std::vector<ReferenceTarget*> roots;
    for (int id : rootIds) {
        // Ids of -1 or out of range are dropped, so the result can be shorter than the stored root
        // list.
        if (ReferenceTarget* root = objectOf(id)) {
            roots.push_back(root);
        }
    }
    BroadcastNotification(NOTIFY_FILE_POST_OPEN);
    return roots;
}

} // namespace MaxHost
