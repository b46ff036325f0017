// Scene file chunks. ISave writes nested chunks: each is a 2-byte id, then a
// 4-byte length whose top bit marks a chunk holding further chunks, then the
// contents (the length counts the 6 header bytes). ILoad reads them back
// with every length checked against the enclosing chunk, and keeps
// back-patch requests: a pointer to be filled with the object of a reference
// id, resolved by the scene loader once every object exists.
#pragma once

#include "maxtypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using IOResult = int;
constexpr IOResult IO_OK = 0;
constexpr IOResult IO_END = 1;
constexpr IOResult IO_ERROR = 2;

class ReferenceTarget;

class MAXSDK_API ISave {
public:
    // refIdOf names the reference id the scene gives an object (-1 for null
    // or an object not in the scene).
    explicit ISave(std::function<int(void*)> refIdOf = {}) : refIdOf_(std::move(refIdOf)) {}
    void BeginChunk(USHORT id);
    void EndChunk();
    IOResult Write(const void* data, ULONG bytes, ULONG* written);
    int GetRefID(void* target) { return target != nullptr && refIdOf_ ? refIdOf_(target) : -1; }
    // Closes open chunks and hands over the bytes.
    std::vector<std::uint8_t> TakeBytes();

private:
    std::function<int(void*)> refIdOf_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> open_; // offsets of open chunk headers
};

class MAXSDK_API ILoad {
public:
    ILoad(const std::uint8_t* data, std::size_t size);
    // Enters the next chunk at the current level; IO_END when none is left,
    // IO_ERROR when the next header does not fit.
    IOResult OpenChunk();
    USHORT CurChunkID() const;
    // Bytes of the open chunk's contents.
    ULONG CurChunkLength() const;
    bool CurChunkIsContainer() const;
    // Reads from the open chunk; a read past its end reads what is left and
    // answers IO_ERROR.
    IOResult Read(void* buffer, ULONG bytes, ULONG* read);
    IOResult CloseChunk();

    // Asks that *patch receive the object of refId once the scene is read.
    void RecordBackpatch(int refId, void** patch, DWORD flags = 0);
    struct Backpatch {
        int refId;
        void** patch;
    };
    const std::vector<Backpatch>& Backpatches() const { return backpatches_; }
    // Fills every recorded pointer through objectOf (null for unknown ids).
    void ResolveBackpatches(const std::function<void*(int)>& objectOf);

private:
    struct Frame {
        std::size_t contentStart;
        std::size_t end;
        std::size_t cursor; // next read position inside the chunk
        USHORT id;
        bool container;
    };
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t topCursor_ = 0;
    std::vector<Frame> frames_;
    std::vector<Backpatch> backpatches_;
};
