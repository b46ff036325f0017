/*
 * Covers two host services: the chunk stream used for saving and loading, and the script engine's
 * recorded runs. The chunk tests write nested chunks with ISave, pass the bytes to ILoad, and walk
 * them with paired OpenChunk and CloseChunk calls before resolving references; damaged input goes
 * straight to ILoad. The script test sets answers through ScriptEngineControl, runs scripts and
 * then reads back what was recorded. That record is shared state, so the test resets it at both
 * ends.
 */
#include <host_controls.h>
#include <ioapi.h>
#include <maxscript.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MaxChunks, NestedChunksRoundTripAndResolveBackPatches)
{
    // The callback turns a pointer into the id that is saved: 0x10 becomes 3 and anything else -1.
    // The address serves only as a token to recognise after loading.
    ISave save([](void* target) { return target == reinterpret_cast<void*>(0x10) ? 3 : -1; });
    save.BeginChunk(0x9C4);
    save.BeginChunk(0x1);
    std::uint32_t value = 0xA1B2C3D4u;
    save.Write(&value, 4, nullptr);
    save.EndChunk();
    save.BeginChunk(0x2);
    int id = save.GetRefID(reinterpret_cast<void*>(0x10));
    save.Write(&id, 4, nullptr);
    save.EndChunk();
    save.EndChunk();
    save.BeginChunk(0x9CE);
    save.EndChunk();
    std::vector<std::uint8_t> bytes = save.TakeBytes();
    // A header takes 6 bytes, 2 for the id and 4 for the length. That gives the outer header, two
    // children of 6 + 4 bytes, and the empty chunk: 32 in all.
    ASSERT_EQ(bytes.size(), 6u + 10u + 10u + 6u);

    ILoad load(bytes.data(), bytes.size());
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x9C4);
    EXPECT_TRUE(load.CurChunkIsContainer());
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x1);
    std::uint32_t back = 0;
    ULONG got = 0;
    EXPECT_EQ(load.Read(&back, 4, &got), IO_OK);
    EXPECT_EQ(back, value);
    EXPECT_EQ(load.Read(&back, 4, &got), IO_ERROR); // past the chunk's end
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(load.OpenChunk(), IO_END); // a data chunk holds no chunks
    // Closing the chunk lets the next OpenChunk find its sibling 0x2. Skipping it would leave the
    // reader inside 0x1, where it only gets IO_END.
    load.CloseChunk();
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    int refId = -1;
    load.Read(&refId, 4, nullptr);
    EXPECT_EQ(refId, 3);
    void* patched = nullptr;
    // The address of the variable is recorded, not its value, so the variable must stay alive
    // until ResolveBackpatches writes to it.
    load.RecordBackpatch(refId, &patched);
    // Starts non-null so that the final null proves the unknown id 7 was resolved to null and not
    // just passed over.
    void* missing = reinterpret_cast<void*>(1);
    load.RecordBackpatch(7, &missing);
    load.CloseChunk();
    EXPECT_EQ(load.OpenChunk(), IO_END);
    load.CloseChunk();
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x9CE);
    EXPECT_EQ(load.CurChunkLength(), 0u);
    load.CloseChunk();
    EXPECT_EQ(load.OpenChunk(), IO_END);
    // Resolved after the load, as the scene loader does.
    EXPECT_EQ(patched, nullptr);
    load.ResolveBackpatches([](int id) -> void* { return id == 3 ? reinterpret_cast<void*>(0x10) : nullptr; });
    EXPECT_EQ(patched, reinterpret_cast<void*>(0x10));
    EXPECT_EQ(missing, nullptr);
}

TEST(MaxChunks, DamagedLengthsAreRefused)
{
    // Length shorter than a header, longer than the data, and a cut header.
    std::vector<std::vector<std::uint8_t>> cases = {
        {0x01, 0x00, 0x03, 0x00, 0x00, 0x00},
        {0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0xFF},
        {0x01, 0x00, 0x06},
        {0x01, 0x00, 0x0C, 0x00, 0x00, 0x80, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00}, // child longer than parent
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ILoad load(cases[i].data(), cases[i].size());
        IOResult first = load.OpenChunk();
        // The first three inputs fail on the outer header. In the last one the outer chunk opens,
        // with the top bit of its length marking a container; its 12 bytes leave 6 for the child,
        // which claims 9.
        if (i < 3) {
            EXPECT_EQ(first, IO_ERROR) << i;
        } else {
            ASSERT_EQ(first, IO_OK);
            EXPECT_EQ(load.OpenChunk(), IO_ERROR);
        }
    }
}

TEST(MaxScriptEngine, RunsAreRecordedAndAnsweredByHooks)
{
    ScriptEngineControl::Reset();
    EXPECT_TRUE(ExecuteMAXScriptScript(u"print 1", MAXScript::ScriptSource::Dynamic));
    MSTR error;
    EXPECT_EQ(filein_script_ex(u"C:\\install\\scripts\\QuintariaBatchLoad.ms", error), 1);
    EXPECT_TRUE(error.isNull());

    // This hook is registered under a bare file name and answers for the full path run below. The
    // pattern hook matches script text instead, and its trailing star covers the extra line after
    // the filein call.
    ScriptEngineControl::AddHook(MSTR(u"QuintariaDnD.ms"), [](const MSTR&) { return 0; });
    ScriptEngineControl::AddPatternHook(MSTR(u"filein(\"*QuintariaConnectorLoadQntar.ms\")*"), [](const MSTR&) { return 0; });
    EXPECT_EQ(filein_script_ex(u"C:\\install\\scripts\\QuintariaDnD.ms", error), 0);
    // An answer of 0 from a hook also fills the error text, which stayed null after the successful
    // run.
    EXPECT_FALSE(error.isNull());
    FPValue result;
    EXPECT_FALSE(ExecuteMAXScriptScript(u"filein(\"C:\\\\s\\\\QuintariaConnectorLoadQntar.ms\")\n(x)",
                                        MAXScript::ScriptSource::Dynamic, FALSE, &result, TRUE));
    EXPECT_EQ(result.type, TYPE_BOOL);
    EXPECT_EQ(result.i, 0);
    // Changes the answers for runs that no hook matches, so the next script now fails where the
    // first unhooked one succeeded.
    ScriptEngineControl::SetDefaultAnswers(FALSE, 0);
    EXPECT_FALSE(ExecuteMAXScriptScript(u"other", MAXScript::ScriptSource::Embedded, TRUE));

    auto runs = ScriptEngineControl::ScriptRuns();
    // Script texts and script files are recorded in separate lists, each in call order, so the two
    // file runs do not count here.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text.str(), u"print 1");
    EXPECT_EQ(runs[0].source, 2);
    EXPECT_FALSE(runs[0].resultAsked);
    EXPECT_TRUE(runs[1].resultAsked);
    EXPECT_EQ(runs[2].quietErrors, TRUE);
    auto files = ScriptEngineControl::FileRuns();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].path.str(), u"C:\\install\\scripts\\QuintariaDnD.ms");

    mputs(u"Mismatch Type - Expected ParamType2::TYPE_TSTR_BR\n");
    EXPECT_EQ(ScriptEngineControl::ListenerOutput().str(), u"Mismatch Type - Expected ParamType2::TYPE_TSTR_BR\n");
    ScriptEngineControl::Reset();
    EXPECT_TRUE(ScriptEngineControl::ScriptRuns().empty());
}

} // namespace
