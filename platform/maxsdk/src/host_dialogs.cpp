// The host's own small dialogs and switches as the stand-in answers them: the
// file-open dialog and the colour picker (answers set by a test) and the
// keyboard-shortcut switch.
#include <host_controls.h>
#include <maxapi.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// Guards the answers and the ask lists below; each function that touches them takes it, while
// acceleratorsOn is atomic and needs no lock.
std::mutex dialogMutex;
MSTR nextFileAnswer;
std::vector<HostControl::FileDialogAsk> fileAsks;
// Empty means that no answer is waiting, which AskColor reports as false; a plain colour could not
// say this, as any colour can be a real answer.
std::optional<AColor> nextColorAnswer;
std::vector<AColor> colorAsks;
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
    // An answer serves one dialog: it is cleared here, so the next call does not get it again.
    nextFileAnswer = MSTR();
    return answer;
}

void SetColorPickerAnswer(const AColor& color)
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    nextColorAnswer = color;
}

std::vector<AColor> ColorPickerAsks()
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    return colorAsks;
}

void ClearColorPickerAsks()
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    colorAsks.clear();
}

bool AskColor(const AColor& shown, AColor& chosen)
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    // The ask is recorded even when no answer waits, so a test sees each time the picker was
    // asked.
    colorAsks.push_back(shown);
    std::optional<AColor> answer = nextColorAnswer;
    nextColorAnswer.reset();
    // Without an answer, chosen keeps the caller's value and the result is false.
    if (answer) {
        chosen = *answer;
    }
    return answer.has_value();
}

bool AcceleratorsEnabled() { return acceleratorsOn.load(); }

} // namespace HostControl
