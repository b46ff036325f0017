/*
 * Stands in for the script engine: each request is recorded and answered from a hook or from a
 * default, and no script is run. A call stores its arguments, takes the first hook that fits, and
 * falls back to the configured answer. The control functions read the records, set the answers and
 * restore the starting state. Everything lives in one Engine under one mutex, which is released
 * before a hook's answer is called.
 */
#include <host_controls.h>
#include <maxscript.h>

#include <mutex>

// Records of what the plug-in asked the script engine, and the answers a
// test configured.

namespace {

struct Hook {
    MSTR key;
    bool pattern;
    std::function<int(const MSTR&)> answer;
};

struct Engine {
    std::mutex mutex;
    std::vector<ScriptEngineControl::ScriptRun> runs;
    std::vector<ScriptEngineControl::FileRun> files;
    std::vector<Hook> hooks;
    MSTR output;
    BOOL executeAnswer = TRUE;
    int fileinAnswer = 1;
};

Engine& engine()
{
    static Engine instance;
    return instance;
}

// '*' matches any run of units.
bool globMatch(const std::u16string& pattern, const std::u16string& text)
{
    std::size_t p = 0, t = 0, star = std::u16string::npos, mark = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where
        // the text has a '*' too.
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::u16string::npos) {
            // On a mismatch the latest '*' takes one more unit and matching resumes behind it.
            // Pattern "*ab" on "aab" first pairs 'a' with the first 'a', fails on 'b', then
            // restarts at the second 'a' and succeeds.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; anything else left over means no match.
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

std::u16string leafOf(const std::u16string& path)
{
    std::size_t last = path.find_last_of(u"\\/");
    return last == std::u16string::npos ? path : path.substr(last + 1);
}

// The hook for a file path (leaf equal to the key) or a text (mentions the
// key); a pattern must match the whole path or text.
const Hook* findHook(const std::vector<Hook>& hooks, const std::u16string& subject, bool isFile)
{
    // Hooks are tried in the order they were added, so an earlier broad pattern hides a later
    // exact key.
    for (const Hook& hook : hooks) {
        const std::u16string& key = hook.key.str();
        if (hook.pattern ? globMatch(key, subject)
                         : (isFile ? leafOf(subject) == key : subject.find(key) != std::u16string::npos)) {
            return &hook;
        }
    }
    return nullptr;
}

} // namespace

BOOL ExecuteMAXScriptScript(const MCHAR* script, MAXScript::ScriptSource source, BOOL quietErrors, FPValue* fpv,
                            BOOL logQuietErrors)
{
    MSTR text(script);
    std::function<int(const MSTR&)> answer;
    BOOL result = TRUE;
    {
        Engine& e = engine();
        std::lock_guard lock(e.mutex);
        e.runs.push_back({text, static_cast<int>(source), quietErrors, fpv != nullptr, logQuietErrors});
        if (const Hook* hook = findHook(e.hooks, text.str(), false)) {
            // Copied so that it can be called after the lock is gone. The mutex is not recursive,
            // and an answer that itself runs a script or adds a hook would otherwise lock it
            // twice.
            answer = hook->answer;
        }
        result = e.executeAnswer;
    }
    if (answer) {
        result = answer(text) != 0 ? TRUE : FALSE;
    }
    if (fpv != nullptr) {
        fpv->Load(TYPE_BOOL, static_cast<int>(result));
    }
    return result;
}

int filein_script_ex(const MCHAR* fileName, MSTR& errorMessage, bool quiet)
{
    MSTR path(fileName);
    std::function<int(const MSTR&)> answer;
    int result = 1;
    {
        Engine& e = engine();
        std::lock_guard lock(e.mutex);
        e.files.push_back({path, quiet});
        if (const Hook* hook = findHook(e.hooks, path.str(), true)) {
            answer = hook->answer;
        }
        result = e.fileinAnswer;
    }
    if (answer) {
        result = answer(path);
    }
    // Unlike the execute path, which turns any non-zero answer into TRUE, a file's answer is
    // returned as it is and 1 alone counts as success. On success errorMessage keeps what the
    // caller had in it.
    if (result != 1) {
        errorMessage = MSTR(u"Script failed: ") + path;
    }
    return result;
}

void mputs(const MCHAR* text)
{
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    e.output += MSTR(text);
}

namespace ScriptEngineControl {

std::vector<ScriptRun> ScriptRuns()
{
    // The lock outlives the making of the returned copy, so the caller gets a snapshot that later
    // calls do not change.
    std::lock_guard lock(engine().mutex);
    return engine().runs;
}

std::vector<FileRun> FileRuns()
{
    std::lock_guard lock(engine().mutex);
    return engine().files;
}

MSTR ListenerOutput()
{
    std::lock_guard lock(engine().mutex);
    return engine().output;
}

void SetDefaultAnswers(BOOL executeAnswer, int fileinAnswer)
{
    std::lock_guard lock(engine().mutex);
    engine().executeAnswer = executeAnswer;
    engine().fileinAnswer = fileinAnswer;
}

void AddHook(const MSTR& fileName, std::function<int(const MSTR&)> answer)
{
    std::lock_guard lock(engine().mutex);
    engine().hooks.push_back({fileName, false, std::move(answer)});
}

void AddPatternHook(const MSTR& pattern, std::function<int(const MSTR&)> answer)
{
    std::lock_guard lock(engine().mutex);
    engine().hooks.push_back({pattern, true, std::move(answer)});
}

void Reset()
{
    std::lock_guard lock(engine().mutex);
    Engine& e = engine();
    e.runs.clear();
    e.files.clear();
    e.hooks.clear();
    e.output = MSTR();
    // These must match the initial values in Engine, or a reset engine would answer differently
    // from a fresh one.
    e.executeAnswer = TRUE;
    e.fileinAnswer = 1;
}

} // namespace ScriptEngineControl
