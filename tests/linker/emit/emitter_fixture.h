// One binary emitter on a link environment, fed with accepted assemblies.
// The assembly images and their records stay alive as long as the emitter
// may read them.
#pragma once

#include "linker/emit/binary_emitter.h"
#include "linker/workspace/assembly_reader.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"
#include "tests/kit/assembly_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Each add reads an image, builds a record on it and passes that to the emitter, whose state then
// holds all graphs so far. Images and records are kept here, not by the emitter.
class EmitterFixture {
public:
    // Options 1 (duplicate elimination) and 2 (maximum image size) as given.
    explicit EmitterFixture(std::uint32_t platform = EnginePlatform::kNeonNoJit, std::uint64_t dedup = 0,
                            std::uint64_t maxSize = 0)
        : environment(platform, options_, nullptr)
    {
        // Both options replace the starting values 255 and 0, and are written before the emitter
        // is created.
        options_[1] = dedup;
        options_[2] = maxSize;
        emitter = std::make_unique<BinaryEmitter>(&environment, &fixedInputs);
    }

    AssemblyRecord& record(const TestKit::Bytes& image, std::uint32_t callerTag = 1)
    {
        // Held through a pointer, so the image keeps its address when the vector grows.
        images_.push_back(std::make_unique<TestKit::AlignedImage>(image));
        const TestKit::AlignedImage& placed = *images_.back();
        AssemblyReader reader(&environment, placed.data(), placed.size());
        // A refused image marks the test as failed without ending it, since this method has to
        // return a record.
        EXPECT_TRUE(reader.accepted());
        records_.push_back(std::make_unique<AssemblyRecord>(&environment, reader.dataChunk(), reader.tables()));
        AssemblyRecord& added = *records_.back();
        added.callerTag = callerTag;
        added.formatVersion = reader.formatVersion();
        added.assemblyUid = reader.assemblyUid();
        return added;
    }

    // Adds the graph; answers the global index of its first node.
    std::uint32_t add(const TestKit::Bytes& image, std::uint32_t callerTag = 1)
    {
        // The size before adding is the index the first new node will get: 3 if three nodes are
        // already there.
        const auto first = static_cast<std::uint32_t>(emitter->nodes.size());
        emitter->addGraph(record(image, callerTag), statistics);
        return first;
    }

    std::vector<std::uint32_t> messageCodes() const
    {
        std::vector<std::uint32_t> codes;
        for (const LinkMessage& message : environment.messages()) {
            codes.push_back(message.code);
        }
        return codes;
    }

private:
    // Must stay declared before environment, which receives its address: members are initialised
    // in declaration order.
    std::uint64_t options_[5] = {0, 255, 0, 255, 0x10000};

public:
    LinkEnvironment environment;
    LinkerMap<std::uint32_t, FixedInputValue> fixedInputs;
    LinkStatistics statistics;
    std::unique_ptr<BinaryEmitter> emitter;

private:
    std::vector<std::unique_ptr<TestKit::AlignedImage>> images_;
    std::vector<std::unique_ptr<AssemblyRecord>> records_;
};
