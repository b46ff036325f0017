/*
 * Acts as an engine that runs queued work on the calling thread. Pushes on a handle only append
 * jobs; start passes the gate, then runs them in order, storing inputs, computing outputs and
 * reporting through the context's callbacks. Fetching an output goes through the same node
 * computer and writes either the computed pixels or placeholder data made from a seed. The context
 * owns the pixel blocks and recycles its own ones, while one shared state object holds the
 * switches, counters, log and gate that handles consult.
 */
#include "platform/engine/stand_in_engine.h"

#include "framework/model/engine_texture_description.h"
#include "platform/engine/engine_byte_cursor.h"
#include "platform/engine/engine_pixel_codec.h"
#include "platform/engine/fnv_mix.h"
#include "platform/engine/node_computer.h"
#include "platform/engine/pixel_memory.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef QNT_STANDIN_PLATFORM
// The constructor and reset() of the shared state both take the platform id from here, so a build
// that defines another value gets it back after a reset.
#define QNT_STANDIN_PLATFORM 19
#endif

namespace StandInEngine {

namespace {

std::uint64_t mix(std::uint64_t hash, const void* data, std::uint64_t size) { return fnvMix(hash, data, size); }

// The argument is widened first, so a field adds eight bytes to the hash whatever its own width.
std::uint64_t mixWord(std::uint64_t hash, std::uint64_t word) { return mix(hash, &word, sizeof word); }

// A marker in the engine data of every texture record this engine filled,
// so a release can tell its own textures from foreign or released ones.
constexpr std::uint32_t kTextureMark = 0x51E7A9E5u;
struct TextureTag {
    std::uint32_t mark;
    std::uint32_t throughCallbacks;
    std::uint64_t size;
};
// Two 4-byte words and one 8-byte word leave no padding, so copying the tag into a record copies
// only bytes that were set.
static_assert(sizeof(TextureTag) == 16);

// Bytes of level 0 of an image in that engine pixel format; an unknown
// format counts four bytes a pixel.
std::uint64_t pixelBytes(std::uint32_t pixelFormat, std::uint64_t width, std::uint64_t height)
{
    return Korvane::levelZeroSize(pixelFormat, width, height, width * height * 4);
}

} // namespace

std::string handleName(const StandInHandle* handle)
{
    return "h" + std::to_string(handle != nullptr ? handle->number() : 0);
}

// --- StandInContext ---------------------------------------------------------

void StandInContext::setCallback(std::uint32_t type, Korvane::Details::EngineCallbackFn callback)
{
    // A type beyond the table is dropped silently; the caller gets no sign of it.
    if (type < kCallbackSlots) {
        callbacks_[type] = callback;
    }
}

// Both callbacks are required, because a block from the caller's allocator can only go back
// through the caller's release. With just one of them set, the engine uses its own memory.
bool StandInContext::allocatesThroughCallbacks() const
{
    return callback<Korvane::Details::AllocateCallback>(Korvane::Details::kCallbackAllocate) != nullptr &&
           callback<Korvane::Details::ReleaseCallback>(Korvane::Details::kCallbackRelease) != nullptr;
}

// Frees blocks that were never released as well as the waiting spares. It takes no lock, so no
// other thread may still be using the context. Spares are never callback memory, hence the fixed
// false.
StandInContext::~StandInContext()
{
    for (const Texture& texture : textures_) {
        freePixels(texture.pixels, texture.throughCallbacks);
    }
    for (const Texture& spare : spares_) {
        freePixels(spare.pixels, false);
    }
}

void* StandInContext::allocatePixels(std::uint64_t size)
{
    const bool throughCallbacks = allocatesThroughCallbacks();
    std::lock_guard<std::mutex> lock(texturesMutex_);
    if (!throughCallbacks) {
        // Only a block of exactly the requested size is reused, so the recorded size stays the
        // size allocated. Its old contents are still in it, and the caller must overwrite them
        // all.
        auto spare = std::find_if(spares_.begin(), spares_.end(),
                                  [size](const Texture& texture) { return texture.size == size; });
        if (spare != spares_.end()) {
            // Undoes the poisoning done in keepSpare before anyone writes to the block.
            ASAN_UNPOISON_MEMORY_REGION(spare->pixels, spare->size);
            textures_.push_back(*spare);
            spares_.erase(spare);
            // The erase above has invalidated the iterator, so the pointer is taken from the new
            // entry.
            return textures_.back().pixels;
        }
    }
    // The allocate callback runs with texturesMutex_ held, so it must not allocate or release
    // pixels on this context itself.
    void* pixels = throughCallbacks
                       ? callback<Korvane::Details::AllocateCallback>(Korvane::Details::kCallbackAllocate)(size, 64)
                       : allocatePixelMemory(size);
    if (pixels != nullptr) {
        textures_.push_back({pixels, size, throughCallbacks});
    }
    return pixels;
}

// Answers false for a pointer this context did not hand out or has already taken back, which lets
// the caller count bad releases. Its own memory becomes a spare; callback memory is given back at
// once.
bool StandInContext::releasePixels(void* pixels)
{
    Texture released;
    {
        std::lock_guard<std::mutex> lock(texturesMutex_);
        auto found = std::find_if(textures_.begin(), textures_.end(),
                                  [pixels](const Texture& texture) { return texture.pixels == pixels; });
        if (found == textures_.end()) {
            return false;
        }
        released = *found;
        textures_.erase(found);
        if (!released.throughCallbacks) {
            keepSpare(released);
            return true;
        }
    }
    // Reached only for callback memory, after the lock is dropped, so the release callback does
    // not run under texturesMutex_.
    freePixels(released.pixels, released.throughCallbacks);
    return true;
}

// The caller must hold texturesMutex_, since spares_ is changed here.
void StandInContext::keepSpare(const Texture& texture)
{
    // A caller that reads released pixels still fails under the address
    // sanitizer while they wait here.
    ASAN_POISON_MEMORY_REGION(texture.pixels, texture.size);
    spares_.push_back(texture);
    std::uint64_t bytes = 0;
    for (const Texture& spare : spares_) {
        bytes += spare.size;
    }
    // The oldest spares go first until both the count and the byte total are within bounds. A
    // block that alone exceeds kMaxSpareBytes pushes out every spare and then itself.
    while (!spares_.empty() && (spares_.size() > kMaxSpares || bytes > kMaxSpareBytes)) {
        bytes -= spares_.front().size;
        freePixels(spares_.front().pixels, false);
        spares_.erase(spares_.begin());
    }
}

void StandInContext::freePixels(void* pixels, bool throughCallbacks)
{
    // The callback is looked up now and not at allocation, so it has to stay set for as long as a
    // block made through callbacks is held.
    if (throughCallbacks) {
        callback<Korvane::Details::ReleaseCallback>(Korvane::Details::kCallbackRelease)(pixels);
    } else {
        std::free(pixels);
    }
}

// --- StandInHandle ----------------------------------------------------------

StandInHandle::StandInHandle(StandInContext* context, std::uint32_t number, const std::uint8_t* binary,
                             std::uint64_t size, EngineBinaryView view)
    : context_(context), number_(number), binary_(binary), size_(size), hash_(mix(kFnvOffset, binary, size)),
      view_(std::move(view)), computer_(std::make_unique<NodeComputer>(binary_, size_, view_))
{
    inputs_.resize(view_.inputs.size());
    for (std::uint32_t i = 0; i < inputs_.size(); ++i) {
        resetToDefault(i);
    }
}

StandInHandle::~StandInHandle() = default;

// The stored hash is left as it was, so a changed binary is counted and logged again on each later
// check.
void StandInHandle::checkBinary() const
{
    if (mix(kFnvOffset, binary_, size_) != hash_) {
        StandInState::get().binaryChanges.fetch_add(1);
        StandInState::get().log("BinaryChanged " + handleName(this));
    }
}

void StandInHandle::resetToDefault(std::uint32_t index)
{
    const EngineInputRow& row = view_.inputs[index];
    InputValue value;
    value.valueType = row.valueType;
    const std::uint32_t words = componentWords(row.valueType);
    // A negative defaultsWord copies nothing, and words past the end of the table read as 0. A
    // four-word input at word 6 of an 8-word table gets words 6 and 7, then two zeros.
    for (std::uint32_t w = 0; w < words && row.defaultsWord >= 0; ++w) {
        const std::uint64_t at = static_cast<std::uint64_t>(row.defaultsWord) + w;
        value.words[w] = at < view_.inputDefaultWords.size() ? view_.inputDefaultWords[at] : 0;
    }
    inputs_[index] = std::move(value);
}

// Answers 1 with nothing queued when refused or out of range, else 0. The handle's current value
// does not change until start runs the job.
std::uint32_t StandInHandle::pushInput(std::uint32_t flags, std::uint32_t index, std::uint32_t valueType,
                                       const void* value, void* userData)
{
    StandInState& state = StandInState::get();
    if (state.refuseInputs.load() || index >= inputs_.size()) {
        return 1;
    }
    Job job;
    // The resend bit makes a job that carries no value, so the pointer passed with it is not read.
    job.kind = (flags & Korvane::Details::kEnginePushResend) != 0 ? Job::ResetInput : Job::SetInput;
    job.index = index;
    job.userData = userData;
    job.value.valueType = valueType;
    if (job.kind == Job::SetInput && value != nullptr) {
        if (valueType == kImageValueType) {
            // Only the pointer is kept, unlike text and numbers, which are copied here. The
            // description must stay valid until the job has run and its pixels have been hashed.
            job.value.image = static_cast<const EngineTextureDescription*>(value);
        } else if (valueType == 6) {
            // Text is a run of 32-bit words ended by a zero word; the zero is not stored.
            for (const auto* cp = static_cast<const std::uint32_t*>(value); *cp != 0; ++cp) {
                job.value.text.push_back(*cp);
            }
        } else {
            std::memcpy(job.value.words, value, 4 * componentWords(valueType));
        }
    }
    jobs_.push_back(std::move(job));
    return 0;
}

// One bad index refuses the whole push, because the job is queued only after the loop. A count of
// 0 is accepted, even with null indices, and gives a job that just reports its end.
std::uint32_t StandInHandle::pushOutputs(std::uint32_t, const std::uint32_t* indices, std::uint32_t count,
                                         void* userData)
{
    if (StandInState::get().refuseOutputs.load() || (indices == nullptr && count != 0)) {
        return 1;
    }
    Job job;
    job.kind = Job::PushOutputs;
    job.userData = userData;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (indices[i] >= view_.outputs.size()) {
            return 1;
        }
        job.outputs.push_back(indices[i]);
    }
    jobs_.push_back(std::move(job));
    return 0;
}

std::uint32_t StandInHandle::start()
{
    StandInState& state = StandInState::get();
    // A stop reaches only the start it interrupts; one made while no start
    // ran is forgotten.
    stopRequested_.store(false);
    inStart_.store(true);
    // Clears inStart_ on every way out, including the early returns and an exception from a job.
    struct EndOfStart {
        std::atomic<bool>& flag;
        ~EndOfStart() { flag.store(false); }
    } endOfStart{inStart_};
    // False means the wait timed out or a stop came. The queue is untouched, so the next start
    // runs the same jobs.
    if (!state.passGate(stopRequested_)) {
        stopRequested_.store(false);
        return 1;
    }
    if (state.silentStarts.load()) {
        jobs_.clear();
        return 0;
    }
    // Each node is computed once per start, unless an input changes in it.
    computer_->forget();
    while (!jobs_.empty()) {
        // Stops take effect between jobs only. With three jobs queued and a stop during the first,
        // the first finishes and two remain.
        if (stopRequested_.exchange(false)) {
            return 1; // the rest stays queued for the next start
        }
        // The job leaves the queue before it runs, so a callback may push more jobs without
        // disturbing it. Those are run by this same loop.
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        runJob(job);
    }
    stopRequested_.store(false);
    return 0;
}

void StandInHandle::runJob(Job& job)
{
    StandInState& state = StandInState::get();
    const std::string name = handleName(this);
    switch (job.kind) {
    case Job::SetInput:
        // Results computed from the old inputs must go before the new value is used, or a later
        // output in this start would still show them.
        computer_->forget();
        inputs_[job.index] = std::move(job.value);
        if (inputs_[job.index].valueType == kImageValueType) {
            readImage(inputs_[job.index]);
        }
        break;
    case Job::ResetInput:
        break; // the value stays: only the caller's next push replaces it
    case Job::PushOutputs:
        // Without an OutputReady callback the outputs are not computed here at all, and the job
        // only reports that it finished.
        if (auto ready = context_->callback<Korvane::Details::OutputReadyCallback>(
                Korvane::Details::kCallbackOutputReady)) {
            for (std::uint32_t index : job.outputs) {
                std::string why;
                state.log(computed(index, why) != nullptr
                              ? "Computed " + name + " #" + std::to_string(index)
                              : "Placeholder " + name + " #" + std::to_string(index) + ": " + why);
                state.log("OutputReady " + name + " #" + std::to_string(index));
                ready(this, index, job.userData);
            }
        }
        break;
    }
    // Every kind of job ends here, a reset included, so each one taken from the queue gives one
    // JobFinished line, written before the callback runs.
    state.log("JobFinished " + name);
    if (auto finished =
            context_->callback<Korvane::Details::JobFinishedCallback>(Korvane::Details::kCallbackJobFinished)) {
        finished(nullptr, job.userData);
    }
}

void StandInHandle::readImage(InputValue& value)
{
    value.imageHash = 0;
    const EngineTextureDescription* texture = value.image;
    auto lock = context_->callback<Korvane::Details::InputImageLockCallback>(Korvane::Details::kCallbackInputImageLock);
    auto unlock =
        context_->callback<Korvane::Details::InputImageUnlockCallback>(Korvane::Details::kCallbackInputImageUnlock);
    // A null image keeps hash 0 and is neither locked, unlocked nor logged.
    if (texture == nullptr) {
        return;
    }
    if (lock) {
        // The callback gets the address of the local pointer and may put another description
        // there. The hash and the unlock call use that one, while value.image stays as pushed.
        lock(nullptr, nullptr, nullptr, &texture);
    }
    // Size and format go in ahead of the pixels, so the same bytes as 64 x 32 and as 32 x 64 hash
    // differently. Only level 0 is hashed; a change in smaller levels goes unnoticed.
    std::uint64_t hash = mixWord(kFnvOffset, texture->width);
    hash = mixWord(hash, texture->height);
    hash = mixWord(hash, texture->pixelFormat);
    if (texture->pixels != nullptr) {
        hash = mix(hash, texture->pixels, pixelBytes(texture->pixelFormat, texture->width, texture->height));
    }
    value.imageHash = hash;
    if (unlock) {
        unlock(nullptr, nullptr, nullptr, texture);
    }
    StandInState::get().log("ImageRead " + handleName(this));
}

// Returns null whenever a placeholder has to stand in, with the cause in `why`. The later checks
// replace the computer's own reason, because there the node was computed but its result cannot be
// delivered.
const NodeImage* StandInHandle::computed(std::uint32_t outputIndex, std::string& why)
{
    const NodeComputer::Outcome outcome = computer_->computeOutput(outputIndex, inputs_, *context_);
    const EngineOutputRow& row = view_.outputs[outputIndex];
    why = outcome.reason;
    if (outcome.image == nullptr) {
        return nullptr;
    }
    // The low four bits of the row's format hold the mipmap count and the rest the pixel format:
    // 0x121 is format 18 with count 1.
    if (row.valueType == kImageValueType && !enginePixelLayout(row.format >> 4).known()) {
        why = "pixel format " + std::to_string(row.format >> 4) + " has no pixel layout in the stand-in";
        return nullptr;
    }
    if (row.valueType != kImageValueType && row.valueType > 3) {
        why = "integer values are not computed";
        return nullptr;
    }
    return outcome.image;
}

bool StandInHandle::fillImage(std::uint32_t outputIndex, EngineTextureRecord& record)
{
    const EngineOutputRow& row = view_.outputs[outputIndex];
    // An output whose node index is out of range keeps exponents of 0 and becomes a 1 x 1 image.
    std::uint32_t widthExponent = 0, heightExponent = 0;
    if (row.node < view_.nodes.size()) {
        widthExponent = view_.nodes[row.node].firstSizeExponent();
        heightExponent = view_.nodes[row.node].secondSizeExponent();
    }
    const std::uint32_t width = 1u << widthExponent;
    const std::uint32_t height = 1u << heightExponent;
    const std::uint32_t format = row.format >> 4;
    const std::uint64_t size = pixelBytes(format, width, height);
    const bool throughCallbacks = context_->allocatesThroughCallbacks();
    auto* pixels = static_cast<std::uint8_t*>(context_->allocatePixels(size));
    if (pixels == nullptr) {
        return false;
    }
    std::string why;
    const NodeImage* image = computed(outputIndex, why);
    // The buffer was sized from the node header, so an image of any other size must not be encoded
    // into it; such an output gets placeholder bytes too.
    if (image != nullptr && image->width() == width && image->height() == height) {
        const EnginePixelLayout layout = enginePixelLayout(format);
        std::vector<Rgba> scratch(width);
        std::uint8_t* out = pixels;
        for (std::uint32_t y = 0; y < height; ++y, out += std::uint64_t{width} * layout.bytesPerPixel) {
            encodeEnginePixels(image->exactRow(y, scratch.data()), width, layout, out);
        }
    } else {
        // A xorshift generator never leaves 0, so the lowest bit is forced on. A seed of 0 starts
        // at 1, goes through 8193 and 8257, and gives 65 as the first byte.
        std::uint64_t x = computer_->placeholderSeed(outputIndex, inputs_) | 1;
        for (std::uint64_t i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            pixels[i] = static_cast<std::uint8_t>(x);
        }
    }
    record.texture.pixels = pixels;
    record.texture.width = static_cast<std::uint16_t>(width);
    record.texture.height = static_cast<std::uint16_t>(height);
    record.texture.pixelFormat = static_cast<std::uint8_t>(format);
    record.texture.channelOrder = 0xE4;
    record.texture.mipmapCount = static_cast<std::uint8_t>(row.format & 0xF);
    const TextureTag tag{kTextureMark, throughCallbacks ? 1u : 0u, size};
    std::memcpy(record.engineData, &tag, sizeof tag);
    StandInState::get().texturesMade.fetch_add(1);
    return true;
}

// Writes 16 bytes whatever the value type, so `out` needs room for four words.
void StandInHandle::fillValue(std::uint32_t outputIndex, std::uint8_t* out)
{
    std::string why;
    if (const NodeImage* image = computed(outputIndex, why)) {
        // A float value is the node's first pixel.
        const Rgba value = image->exactAt(0, 0);
        std::memcpy(out, value.data(), sizeof value);
        return;
    }
    const std::uint64_t seed = computer_->placeholderSeed(outputIndex, inputs_);
    const std::uint32_t valueType = view_.outputs[outputIndex].valueType;
    const bool integer = valueType == 4 || (valueType >= 8 && valueType <= 10);
    std::uint32_t words[4];
    for (std::uint32_t w = 0; w < 4; ++w) {
        // Each word takes its own 16 bits of the seed. Bits of 0x8000 give 32768 for an integer
        // type and 0.5 otherwise; floats stay below 1.
        const std::uint32_t bits = static_cast<std::uint32_t>(seed >> (16 * w)) & 0xFFFF;
        if (integer) {
            words[w] = bits;
        } else {
            const float value = static_cast<float>(bits) / 65536.0f;
            std::memcpy(&words[w], &value, 4);
        }
    }
    std::memcpy(out, words, sizeof words);
}

// The flags decide what `out` points to: four words for the value flag, and a texture record for
// anything else. A 1 means a bad argument or no memory for the pixels.
std::uint32_t StandInHandle::getOutput(std::uint32_t flags, std::uint32_t index, void* out)
{
    if (index >= view_.outputs.size() || out == nullptr) {
        return 1;
    }
    if (flags == Korvane::Details::kEngineOutputValue) {
        fillValue(index, static_cast<std::uint8_t*>(out));
        return 0;
    }
    return fillImage(index, *static_cast<EngineTextureRecord*>(out)) ? 0 : 1;
}

// Carries values over from an older handle by matching slots, since the same input can have a
// different index in each binary. Inputs without a match keep what they have.
void StandInHandle::takeOverInputs(const StandInHandle& old, const CacheMapView& map)
{
    const auto inputAtSlot = [](const EngineBinaryView& view, std::uint32_t slot) -> std::int64_t {
        for (std::size_t i = 0; i < view.inputs.size(); ++i) {
            if (view.inputs[i].slot == slot) {
                return static_cast<std::int64_t>(i);
            }
        }
        return -1;
    };
    for (const CacheMapPair& pair : map.diff.slotPairs) {
        if (pair.newValue == kNoSlot || pair.oldValue == kNoSlot) {
            continue;
        }
        const std::int64_t to = inputAtSlot(view_, pair.newValue);
        const std::int64_t from = inputAtSlot(old.view_, pair.oldValue);
        // Words of another type would be misread, so on a mismatch the new handle keeps its own
        // value.
        if (to >= 0 && from >= 0 && inputs_[to].valueType == old.inputs_[from].valueType) {
            inputs_[to] = old.inputs_[from];
        }
    }
    // Runs after the pairs, so a value recorded here wins over one copied above.
    for (const BecameLiveRecord& record : map.diff.becameLive) {
        const std::int64_t to = inputAtSlot(view_, record.newSlot());
        if (to < 0) {
            continue;
        }
        // The smaller count bounds the copy on both sides: four recorded values for a two-word
        // input copy two.
        const std::uint32_t words = std::min<std::uint32_t>(componentWords(inputs_[to].valueType),
                                                            static_cast<std::uint32_t>(record.values.size()));
        std::copy_n(record.values.begin(), words, inputs_[to].words);
    }
}

// --- StandInState -----------------------------------------------------------

StandInState::StandInState() : platformId(QNT_STANDIN_PLATFORM) {}

StandInState& StandInState::get()
{
    // Built on first use, and the language makes that safe when several threads arrive together.
    static StandInState state;
    return state;
}

void StandInState::log(std::string line)
{
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.push_back(std::move(line));
}

std::uint64_t StandInState::logSize()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_.size();
}

// Null past the end. The pointer is used after the lock is gone, and reset() ends its life by
// clearing the log.
const char* StandInState::logLine(std::uint64_t index)
{
    std::lock_guard<std::mutex> lock(logMutex_);
    return index < log_.size() ? log_[index].c_str() : nullptr;
}

// The sets of live contexts and handles are left alone, so objects made before a reset still count
// until they are released.
void StandInState::reset()
{
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.clear();
    }
    handleCounter_.store(0);
    platformId.store(QNT_STANDIN_PLATFORM);
    stateBits.store(0);
    refuseInputs.store(false);
    refuseOutputs.store(false);
    silentStarts.store(false);
    texturesMade.store(0);
    texturesReleased.store(0);
    badTextureReleases.store(0);
    binaryChanges.store(0);
    // openGate takes gateMutex_ itself, so it has to come before the lock below; the other order
    // would deadlock.
    openGate();
    std::lock_guard<std::mutex> lock(gateMutex_);
    held_ = false;
}

void StandInState::addContext(void* context)
{
    std::lock_guard<std::mutex> lock(objectsMutex_);
    contexts_.insert(context);
}

// False when the pointer is not in the set, as on a second release.
bool StandInState::removeContext(void* context)
{
    std::lock_guard<std::mutex> lock(objectsMutex_);
    return contexts_.erase(context) != 0;
}

// Only the address is looked up and nothing is read through it, so a pointer to a destroyed
// context can be asked about.
bool StandInState::isLiveContext(void* context)
{
    std::lock_guard<std::mutex> lock(objectsMutex_);
    return contexts_.count(context) != 0;
}

void StandInState::addHandle(void* handle)
{
    std::lock_guard<std::mutex> lock(objectsMutex_);
    handles_.insert(handle);
}

bool StandInState::removeHandle(void* handle)
{
    std::lock_guard<std::mutex> lock(objectsMutex_);
    return handles_.erase(handle) != 0;
}

bool StandInState::isLiveHandle(void* handle)
{
    std::lock_guard<std::mutex> lock(objectsMutex_);
    return handles_.count(handle) != 0;
}

void StandInState::closeGate(std::uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(gateMutex_);
    gateClosed_ = true;
    // Forgets a start held earlier, so waitUntilHeld waits for one that arrives at this closing of
    // the gate.
    held_ = false;
    gateTimeoutMs_ = timeoutMs;
}

void StandInState::openGate()
{
    std::lock_guard<std::mutex> lock(gateMutex_);
    gateClosed_ = false;
    gateChanged_.notify_all();
}

// Changes no state; it makes a held start look at its stop flag again. Set the flag first. Taking
// the mutex keeps the wake-up from falling between a waiter's check and its sleep.
void StandInState::wakeGate()
{
    std::lock_guard<std::mutex> lock(gateMutex_);
    gateChanged_.notify_all();
}

bool StandInState::waitUntilHeld(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(gateMutex_);
    // held_ stays set after the start has moved on, until the gate is closed again or the state is
    // reset, so this also answers true for a start that was held and has left.
    return gateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return held_; });
}

bool StandInState::passGate(const std::atomic<bool>& stopped)
{
    std::unique_lock<std::mutex> lock(gateMutex_);
    if (!gateClosed_) {
        return true;
    }
    held_ = true;
    // Tests in waitUntilHeld sleep on the same condition variable as held starts, so all waiters
    // are woken and check their own condition.
    gateChanged_.notify_all();
    const bool opened = gateChanged_.wait_for(lock, std::chrono::milliseconds(gateTimeoutMs_),
                                              [&] { return !gateClosed_ || stopped.load(); });
    // The wait also ends well on a stop, with the gate still closed, so the gate is checked again:
    // only an opened gate gives true, a stop or a timeout false.
    return opened && !gateClosed_;
}

} // namespace StandInEngine
