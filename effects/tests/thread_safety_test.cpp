// The four plug-in libraries driven the way a DAW drives them: for each
// instance an audio thread processes blocks of varied sizes through both
// entries, an automation thread writes and reads every parameter, and a UI
// thread switches and renames programs and reads names, labels, display
// texts and program names, all at once, several instances side by side.
// Every output sample must be finite; built with ThreadSanitizer, the run
// must give no report.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binding/effect_record.h"

namespace {

// Effects are created in this order, kInstancesPerLibrary to each library, so instance e belongs
// to kLibraries[e / kInstancesPerLibrary]; e = 5 gives 5 / 2 = 2, Tessary, as its #1.
constexpr const char* kLibraries[] = {"Murkwell", "Corvane", "Tessary", "Pamblet"};
constexpr int kInstancesPerLibrary = 2;
// Sizes every buffer of the audio thread; no block it picks is longer.
constexpr int kMaxBlock = 4096;

// How long the threads run; THREAD_TEST_SECONDS overrides it.
double runSeconds() {
    const char* text = std::getenv("THREAD_TEST_SECONDS");
    // Text that atof cannot read gives 0, so the threads are stopped as soon as they start.
    return text != nullptr ? std::atof(text) : 3.0;
}

VstIntPtr VST_CALL hostCallback(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

class Rng {
public:
    explicit Rng(uint32_t seed) : state(seed) {}
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // The top 24 bits over 2^24, each exactly representable in a float: at most 16777215 /
    // 16777216, just under 1.
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }  // [0, 1)
    // n must be positive, since it is the divisor.
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }

private:
    uint32_t state;
};

struct Library {
    void* handle = nullptr;
    AEffect* (*entry)(HostCallback) = nullptr;

    explicit Library(const std::string& path) {
        // RTLD_NOW makes an unresolved symbol fail here rather than mid-run; RTLD_LOCAL keeps each
        // library's symbols from binding to another's.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // entry stays null when dlopen or dlsym fails, which the test reports with dlerror.
        if (handle != nullptr) entry = reinterpret_cast<AEffect* (*)(HostCallback)>(dlsym(handle, "main"));
    }
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
};

// What one instance's threads did.
struct Reach {
    // Atomics, since an instance's three threads add to one Reach while running.
    std::atomic<long> blocks{0}, frames{0}, parameterCalls{0}, uiCalls{0}, nonFinite{0};
};

void audioThread(AEffect* effect, const std::atomic<bool>& stop, Reach& reach, uint32_t seed) {
    Rng rng(seed);
    std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    // A relaxed load suffices: stop only ends the loop, and the join in the test orders the
    // counter reads.
    for (long block = 0; !stop.load(std::memory_order_relaxed); ++block) {
        // Mostly host-like sizes, with the extremes 1 and 4096 among them.
        const int pick = rng.below(8);
        // pick 0 gives 1 frame, 1 gives 4096, 2 to 4 give 1 to 512, and 5 to 7 give 1 to 4096;
        // pick = 3 with below(512) = 99 gives 100 frames.
        const int frames = pick == 0 ? 1 : pick == 1 ? kMaxBlock : 1 + rng.below(pick < 5 ? 512 : kMaxBlock);
        for (int i = 0; i < frames; ++i) {
            left[i] = rng.unit() - 0.5f;
            right[i] = rng.unit() - 0.5f;
            // Cleared each block, so the finiteness check sees only what this block wrote.
            outLeft[i] = outRight[i] = 0.0f;
        }
        // Even blocks go through processReplacing, odd ones through process.
        if (block % 2 == 0) effect->processReplacing(effect, inputs, outputs, frames);
        else effect->process(effect, inputs, outputs, frames);
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(outLeft[i]) || !std::isfinite(outRight[i])) reach.nonFinite++;
        reach.blocks++;
        reach.frames += frames;
    }
}

void automationThread(AEffect* effect, const std::atomic<bool>& stop, Reach& reach, uint32_t seed) {
    Rng rng(seed);
    while (!stop.load(std::memory_order_relaxed)) {
        for (int32_t i = 0; i < effect->numParams; ++i) {
            effect->setParameter(effect, i, rng.unit());
            // Only the concurrent read matters; the volatile keeps it from being dropped.
            volatile float value = effect->getParameter(effect, i);
            (void)value;
            reach.parameterCalls += 2;
        }
    }
}

void uiThread(AEffect* effect, const std::atomic<bool>& stop, Reach& reach, uint32_t seed) {
    Rng rng(seed);
    char text[64];
    for (long round = 0; !stop.load(std::memory_order_relaxed); ++round) {
        effect->dispatcher(effect, effSetProgram, 0, rng.below(effect->numPrograms), nullptr, 0.0f);
        // A new name each round, cut to the 64 bytes of text.
        std::snprintf(text, sizeof text, "Take %ld", round);
        effect->dispatcher(effect, effSetProgramName, 0, 0, text, 0.0f);
        effect->dispatcher(effect, effGetProgramName, 0, 0, text, 0.0f);
        effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f);
        reach.uiCalls += 4;
        for (int32_t i = 0; i < effect->numParams; ++i) {
            effect->dispatcher(effect, effGetParamName, i, 0, text, 0.0f);
            effect->dispatcher(effect, effGetParamLabel, i, 0, text, 0.0f);
            effect->dispatcher(effect, effGetParamDisplay, i, 0, text, 0.0f);
            reach.uiCalls += 3;
        }
    }
}

TEST(ThreadSafety, AudioAutomationAndUiThreadsOnEveryLibraryAtOnce) {
    std::vector<std::unique_ptr<Library>> libraries;
    std::vector<AEffect*> effects;
    for (const char* name : kLibraries) {
        libraries.push_back(std::make_unique<Library>(std::string(PLUGIN_DIR) + "/" + name + ".so"));
        // ASSERT ends the test here, before any thread starts.
        ASSERT_NE(libraries.back()->entry, nullptr) << name << ": " << dlerror();
        for (int k = 0; k < kInstancesPerLibrary; ++k) {
            AEffect* effect = libraries.back()->entry(hostCallback);
            ASSERT_NE(effect, nullptr) << name;
            effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
            effects.push_back(effect);
        }
    }

    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Reach>> reach;
    std::vector<std::thread> threads;
    for (size_t e = 0; e < effects.size(); ++e) {
        reach.push_back(std::make_unique<Reach>());
        // Seeds 100 apart, plus 1 to 3 by role, so no two threads share one: e = 3 gives 301, 302
        // and 303.
        const auto seed = static_cast<uint32_t>(100 * e);
        // std::thread copies its arguments, so the shared stop flag and this instance's Reach go
        // by reference; each Reach sits behind a unique_ptr, so growing the vector leaves it in
        // place.
        threads.emplace_back(audioThread, effects[e], std::cref(stop), std::ref(*reach[e]), seed + 1);
        threads.emplace_back(automationThread, effects[e], std::cref(stop), std::ref(*reach[e]), seed + 2);
        threads.emplace_back(uiThread, effects[e], std::cref(stop), std::ref(*reach[e]), seed + 3);
    }
    // A double duration allows fractional seconds.
    std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds()));
    stop = true;
    // Every thread is joined before the counters are read and the effects closed.
    for (std::thread& t : threads) t.join();

    for (size_t e = 0; e < effects.size(); ++e) {
        const Reach& r = *reach[e];
        const char* name = kLibraries[e / kInstancesPerLibrary];
        std::printf("[ reach    ] %s #%zu: %ld blocks (%ld frames), %ld parameter calls, %ld UI calls\n",
                    name, e % kInstancesPerLibrary, r.blocks.load(), r.frames.load(),
                    r.parameterCalls.load(), r.uiCalls.load());
        EXPECT_EQ(r.nonFinite.load(), 0) << name;
        // Each of the three threads must have got through at least one round.
        EXPECT_GT(r.blocks.load(), 0) << name;
        EXPECT_GT(r.parameterCalls.load(), 0) << name;
        EXPECT_GT(r.uiCalls.load(), 0) << name;
        effects[e]->dispatcher(effects[e], effMainsChanged, 0, 0, nullptr, 0.0f);
        effects[e]->dispatcher(effects[e], effClose, 0, 0, nullptr, 0.0f);
    }
}

}  // namespace
