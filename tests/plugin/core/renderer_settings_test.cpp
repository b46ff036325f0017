// The settings' engine answers with and without a GPU, and the script text
// of the render-compatibility dialog.
#include "plugin/core/install_info.h"
#include "plugin/core/renderer_settings.h"

#include <Graphics/IsGpuPresent.h>
#include <host_controls.h>

#include <gtest/gtest.h>

namespace {

using namespace Zel::Max;

TEST(RendererSettings, EngineAnswersFollowTheGpu)
{
    RendererSettings settings(kEngineGpu);
    // The engine to save differs from the one in use, so an answer taken from the wrong field
    // shows.
    settings.engineToSave = kEngineCpu;
    struct Row {
        bool gpu;
        int toSave, inUse, raw;
    };
    // Without a GPU the engine in use is answered as CPU, while the raw answer still gives the
    // stored GPU value.
    for (Row row : {Row {true, kEngineCpu, kEngineGpu, kEngineGpu}, Row {false, kEngineCpu, kEngineCpu, kEngineGpu}}) {
        HostControl::SetGpuPresent(row.gpu);
        EXPECT_EQ(GetEngineToSave(settings), row.toSave);
        EXPECT_EQ(GetEngineInUse(settings), row.inUse);
        EXPECT_EQ(EngineInUseRaw(settings), row.raw);
    }
    // In the rows the engine to save was already CPU, which hides any fallback. Stored as GPU with
    // no GPU present, it must be answered as CPU.
    settings.engineToSave = kEngineGpu;
    HostControl::SetGpuPresent(false);
    EXPECT_EQ(GetEngineToSave(settings), kEngineCpu);
    // The GPU is still reported absent here, yet the default fields name the GPU engine: the
    // fallback belongs to the answering functions, not to the stored values.
    RendererSettings defaults;
    EXPECT_EQ(defaults.engineInUse, kEngineGpu);
    EXPECT_EQ(defaults.engineToSave, kEngineGpu);
    EXPECT_EQ(defaults.memory, 1024u);
    EXPECT_EQ(defaults.coreCount, 32u);
    EXPECT_FALSE(defaults.usePhysicalSize);
}

TEST(RendererSettings, RenderCompatDialogScriptQuotesTheInstallRoot)
{
    theInstallInfo = std::make_unique<InstallInfo>();
    theInstallInfo->Assign(MSTR(u"C:\\My \"Tools\"\\plugin\\../"), "Velmora", "", "");
    ScriptEngineControl::Reset();
    ShowRenderCompatDialog();
    std::vector<ScriptEngineControl::ScriptRun> runs = ScriptEngineControl::ScriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text.str(),
              u"if (not globalVars.isglobal #_Quintaria_RenderCompatDialog) or "
              u"(globalVars.get #_Quintaria_RenderCompatDialog == false) then Python.ExecuteFile("
              u"\"C:\\\\My \\\"Tools\\\"\\\\plugin\\\\../scripts\\\\python\\\\quintaria\\\\QuintariaDialog.py\")");
    EXPECT_EQ(runs[0].source, 2);
    EXPECT_EQ(runs[0].quietErrors, FALSE);
    EXPECT_TRUE(runs[0].resultAsked);
    EXPECT_EQ(runs[0].logQuietErrors, TRUE);
    ScriptEngineControl::Reset();
    theInstallInfo.reset();
}

} // namespace
