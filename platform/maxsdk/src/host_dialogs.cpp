// The host's own small dialogs and switches as the stand-in answers them: the
// file-open dialog (answers set by a test) and the keyboard-shortcut switch.
#include <host_controls.h>
#include <maxapi.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex dialogMutex;
MSTR nextFileAnswer;
std::vector<HostControl::FileDialogAsk> fileAsks;
std::atomic<bool> acceleratorsOn {true};

} // namespace

void DisableAccelerators() { acceleratorsOn.store(false); }
void EnableAccelerators() { acceleratorsOn.store(true); }

namespace HostControl {

void SetFileOpenAnswer(const MSTR& path)
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    nextFileAnswer = path;
}

std::vector<FileDialogAsk> FileDialogAsks()
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    return fileAsks;
}

void ClearFileDialogAsks()
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    fileAsks.clear();
}

MSTR AskFileOpen(const MSTR& caption, const MSTR& fileTypes, const MSTR& initialFile)
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    fileAsks.push_back({caption, fileTypes, initialFile});
    MSTR answer = nextFileAnswer;
    nextFileAnswer = MSTR();
    return answer;
}

bool AcceleratorsEnabled() { return acceleratorsOn.load(); }

} // namespace HostControl
