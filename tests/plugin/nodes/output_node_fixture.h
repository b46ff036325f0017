// A graph texture map with one image output bound to an output texture map,
// as a render creates them: the output's pixel format and first channel
// usage chosen by the test, host folders under a temporary root (the output
// cache writes there), and engine texture records filled the way the engine
// fills them.
#pragma once

#include "graph_fixture.h"

#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"

#include "framework/model/output_instance.h"

#include <bitmap.h>
#include <host_controls.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace NodeTest {

// An engine image: pixels of `bytesPerPixel` bytes, rows from the top.
struct EngineImage {
    EngineImage(std::uint16_t width, std::uint16_t height, std::uint8_t format, std::size_t bytesPerPixel,
                std::uint8_t order = 0xE4)
        : bytes(std::size_t(width) * height * bytesPerPixel)
    {
        texture.width = width;
        texture.height = height;
        texture.pixelFormat = format;
        texture.channelOrder = order;
        texture.pixels = bytes.data();
    }
    template <class T>
    void Set(std::size_t pixel, std::initializer_list<T> values)
    {
        std::size_t at = pixel * (bytes.size() / (std::size_t(texture.width) * texture.height));
        for (T value : values) {
            std::memcpy(bytes.data() + at, &value, sizeof value);
            at += sizeof value;
        }
    }
    std::vector<std::uint8_t> bytes;
    Korvane::EngineTextureDescription texture {};
};

class OutputNodeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("qnt_output_node_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
        std::string text = root_.string();
        HostControl::SetFolderRoot(MSTR(std::u16string(text.begin(), text.end())));
        node_ = MakeNode();
    }
    void TearDown() override
    {
        if (node_ != nullptr) {
            node_->DeleteMe();
        }
        BitmapControl::Reset();
        std::filesystem::remove_all(root_);
    }

    static Zel::Max::Nodes::GraphNode* MakeNode()
    {
        return static_cast<Zel::Max::Nodes::GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
    }

    // Adds an image output to the graph description (before Instance).
    Korvane::GraphOutputDesc& AddOutput(std::uint32_t uid, const char* label, std::int32_t format, std::int32_t usage)
    {
        auto& outputs = graph_.desc().outputs;
        Korvane::GraphOutputDesc& output = outputs.empty() || outputs.front().pixelFormat != -1
                                               ? outputs.emplace_back()
                                               : outputs.front();
        output.uid = uid;
        output.valueType = Korvane::kImage;
        output.label = label;
        output.pixelFormat = format;
        if (usage != Korvane::kUnknownUsage) {
            output.channelUsageCodes.assign({usage});
            output.channelUsageNames.assign({"usage"});
        }
        return output;
    }

    // Gives the node the graph instance, as a package load does.
    Korvane::GraphInstance& Instance()
    {
        instance_ = graph_.instance();
        instance_->setUserData(Animatable::GetHandleByAnim(node_));
        node_->GetGraphInstances().push_back(instance_);
        return *instance_;
    }

    // One output texture map per output, in the node's list.
    void CreateMaps()
    {
        for (Korvane::OutputInstance* output : instance_->outputs()) {
            Zel::Max::Nodes::OutputNode* map = node_->CreateOutputNode(output);
            ASSERT_NE(map, nullptr);
            node_->GetOutputNodes().push_back(map);
        }
    }
    Zel::Max::Nodes::OutputNode* Map(std::size_t i) { return node_->GetOutputNodes().at(i); }

    std::filesystem::path root_;
    GraphFixture graph_;
    std::shared_ptr<Korvane::GraphInstance> instance_;
    Zel::Max::Nodes::GraphNode* node_ = nullptr;
};

} // namespace NodeTest
