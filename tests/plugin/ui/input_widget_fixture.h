// A graph texture map made in the process with a graph of the test's inputs
// and its run-time block, and input widgets bound to it as the input rollups
// bind them: real Qt widgets, offscreen, driven with QTest.
#pragma once

#include "../nodes/graph_fixture.h"
#include "../../platform/maxsdk/qt_test_app.h"
#include "../../support/widget_screenshot.h"

#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/base_input_controller.h"

#include "framework/model/output_instance.h"

#include <host_controls.h>
#include <maxapi.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace WidgetTest {

class InputWidgetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtTestApp();
        GetCOREInterface()->SetTime(0);
        node_ = static_cast<Zel::Max::Nodes::GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        ASSERT_NE(node_, nullptr);
    }
    void TearDown() override
    {
        widgets_.clear();
        if (node_ != nullptr) {
            node_->DeleteMe();
        }
        GetCOREInterface()->SetTime(0);
    }

    // The graph becomes the node's only graph, with its run-time block.
    void Load(NodeTest::GraphFixture& graph)
    {
        ASSERT_EQ(&graph, &graph_) << "the description must outlive the node's graph instances";
        instance_ = graph.instance();
        instance_->setUserData(Animatable::GetHandleByAnim(node_));
        node_->GetGraphInstances().push_back(instance_);
        node_->RebuildDynamicParamBlock();
        block_ = node_->GetDynamicBlock();
        ASSERT_NE(block_, nullptr);
    }

    Korvane::InputInstanceBase* Input(const char* identifier) { return node_->FindInputByIdentifier(identifier); }
    ParamID Param(const char* identifier) { return node_->GetParamManager().GetParamIDOfInput(Input(identifier)); }

    // A widget of type W bound as the rollup binds it, shown in a window.
    template <class W>
    W* Bind(const char* identifier)
    {
        auto widget = std::make_unique<W>();
        W* raw = widget.get();
        raw->SetParamBlock(block_, Param(identifier));
        raw->BindInput(Input(identifier));
        node_->GetParamManager().AddInputWidget(raw);
        widgets_.push_back(std::move(widget));
        return raw;
    }

    static void ShowActive(QWidget& widget)
    {
        widget.show();
        QApplication::setActiveWindow(&widget);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    }

    // Render requests: the render service takes the outputs' dirty flags
    // when it enqueues the graph. Arm marks the output dirty with nothing
    // running; Rendered lets the requests still pending go out and says
    // whether one took the flag since.
    void ArmRenderCheck()
    {
        Zel::Max::GetRenderer().waitUntilIdle();
        Zel::Max::RenderPendingGraphs();
        Zel::Max::GetRenderer().waitUntilIdle();
        instance_->outputs().front()->setDirty(true);
    }
    bool Rendered() const
    {
        Zel::Max::GetRenderer().waitUntilIdle();
        Zel::Max::RenderPendingGraphs();
        return !instance_->outputs().front()->dirty();
    }

    static int Count(const MSTR& text, const MSTR& part)
    {
        int n = 0;
        for (std::size_t at = text.str().find(part.str()); at != std::u16string::npos;
             at = text.str().find(part.str(), at + 1)) {
            ++n;
        }
        return n;
    }

    // Declared first: the description outlives the node's graph instances.
    NodeTest::GraphFixture graph_;
    Zel::Max::Nodes::GraphNode* node_ = nullptr;
    std::shared_ptr<Korvane::GraphInstance> instance_;
    IParamBlock2* block_ = nullptr;
    std::vector<std::unique_ptr<QWidget>> widgets_;
};

using TestSupport::GrabAndCheck;

} // namespace WidgetTest
