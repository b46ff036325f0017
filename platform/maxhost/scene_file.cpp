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
    value = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

// A count of 4-byte ids, checked against what the chunk still holds.
bool readIds(ILoad& load, std::vector<int>& ids)
{
    std::uint32_t count = 0;
    if (!readU32(load, count) || count > load.CurChunkLength() / 4) {
        return false;
    }
    ids.resize(count);
    for (int& id : ids) {
        std::uint32_t value = 0;
        if (!readU32(load, value)) {
            return false;
        }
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
        return new IParamBlock2(nullptr, nullptr);
    }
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

} // namespace

bool SceneFile::Save(const std::u16string& path, const std::vector<ReferenceTarget*>& roots)
{
    // Every object reachable through references, numbered in visiting order.
    std::vector<ReferenceTarget*> objects;
    std::map<const void*, int> ids;
    std::vector<ReferenceTarget*> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        ReferenceTarget* object = pending.back();
        pending.pop_back();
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
    std::vector<std::uint8_t> bytes = save.TakeBytes();
    std::FILE* file = _wfopen(path.c_str(), u"wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<ReferenceTarget*> SceneFile::Load(const std::u16string& path, std::string* error)
{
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
    std::FILE* file = _wfopen(path.c_str(), u"rb");
    if (file == nullptr) {
        return fail("the scene file cannot be opened", objects);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);

    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    ILoad load(bytes.data(), bytes.size());
    std::vector<std::vector<int>> references;
    std::vector<int> rootIds;
    bool damaged = false;
    IOResult status = IO_OK;
    while (!damaged && (status = load.OpenChunk()) == IO_OK) {
        USHORT section = load.CurChunkID();
        if (section == kClassData || section == kObjects) {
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
                            desc = ClassDirectory::GetInstance().FindClass(superClass, classId);
                        } else if (!damaged && (object = createObject(superClass, classId)) == nullptr) {
                            load.CloseChunk();
                            return fail("the scene names a class that is not loaded", objects);
                        }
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
                damaged = damaged || status == IO_ERROR;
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
    for (std::size_t k = 0; k < objects.size(); ++k) {
        for (std::size_t i = 0; i < references[k].size(); ++i) {
            ReferenceTarget* target = objectOf(references[k][i]);
            if (target == nullptr) {
                continue;
            }
            // What the object made for itself in that slot while being created goes.
            objects[k]->ReplaceReference(static_cast<int>(i), target, true);
            if (auto* block = dynamic_cast<IParamBlock2*>(target); block != nullptr && block->GetOwner() == nullptr) {
                block->SetOwner(objects[k]);
            }
        }
    }
    load.ResolveBackpatches([&](int id) -> void* { return objectOf(id); });
    std::vector<ReferenceTarget*> roots;
    for (int id : rootIds) {
        if (ReferenceTarget* root = objectOf(id)) {
            roots.push_back(root);
        }
    }
    BroadcastNotification(NOTIFY_FILE_POST_OPEN);
    return roots;
}

} // namespace MaxHost
