// process allocates nothing, frees nothing, takes no lock and calls no host
// function, in each effect's CLAP library, whatever the host sends: events
// at any time (some out of range, some not parameter events), block sizes
// from 0 to beyond PluginCore's scratch block, in place, missing buffers.
// A reset that finds its spare object allocates nothing either.
// realtime_watch counts allocations and locks; the libraries, loaded with
// dlopen, reach its counting versions through the C and C++ runtimes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "effects/test_support/realtime_watch.h"
#include "formats/clap/tests/clap_test_host.h"

namespace {

using namespace clap_test;
using realtime_watch::allocations;
using realtime_watch::locks;
using realtime_watch::Watch;

struct LibraryInfo {
    const char* name;
    const char* id;
    uint32_t params;
};

const LibraryInfo kLibraries[] = {
    {"Murkwell", "org.vst-effects.murkwell", 10},
    {"Corvane", "org.vst-effects.corvane", 8},
    {"Tessary", "org.vst-effects.tessary", 6},
    {"Pamblet", "org.vst-effects.pamblet", 5},
};

// The counters see what happens inside a loaded library: making and
// initialising a plug-in allocates. Without this, a test that counts
// nothing would pass for the wrong reason.
TEST(ClapRealtimeSafety, CountersSeeAllocationsInsideTheLibraries) {
    Library library(kLibraries[0].name);
    ASSERT_NE(library.factory, nullptr);
    Host host;
    long counted = 0;
    {
        Watch watch;
        Plugin plugin(library, host, kLibraries[0].id);
        counted = allocations();
    }
    EXPECT_GE(counted, 3);  // the instance, its effect object and the spare
}

TEST(ClapRealtimeSafety, ProcessAllocatesLocksAndCallsNothing) {
    for (const LibraryInfo& l : kLibraries) {
        SCOPED_TRACE(l.name);
        Library library(l.name);
        Host host;
        Plugin plugin(library, host, l.id);
        ASSERT_TRUE(plugin.valid());
        ASSERT_TRUE(plugin.start());

        const uint32_t sizes[] = {0, 1, 7, 64, 256, 257, 700, 4096, 8192};
        std::vector<float> left(8192), right(8192), outLeft(8192), outRight(8192);
        for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
        // Every round's events made beforehand: the host's list is not the
        // plug-in's to pay for.
        std::vector<std::unique_ptr<InputEvents>> rounds;
        for (int round = 0; round < 36; ++round) {
            auto events = std::make_unique<InputEvents>();
            const uint32_t frames = sizes[round % 9];
            for (uint32_t i = 0; i < l.params + 2; ++i) {
                const uint32_t time = frames == 0 ? 0 : (i * 997u) % (frames + 3);  // some beyond the block
                events->events.push_back(paramValue(time, i, double((round * 3 + int(i)) % 9) / 6.0 - 0.2));
            }
            events->events.push_back(noteOn(frames));
            events->events.push_back(paramMod(frames, 0, 0.5));
            std::stable_sort(events->events.begin(), events->events.end(),
                             [](const Event& a, const Event& b) { return a.header.time < b.header.time; });
            rounds.push_back(std::move(events));
        }
        OutputEvents out;
        const int callsBefore = host.calls.load();
        {
            Watch watch;
            for (int round = 0; round < 36; ++round) {
                // Every fourth round without output buffers, every sixth in
                // place, every fifth without an input port.
                const bool noOutputs = round % 4 == 3, inPlace = round % 6 == 5, noInput = round % 5 == 4;
                Audio audio(left.data(), right.data(), inPlace ? left.data() : outLeft.data(),
                            inPlace ? right.data() : outRight.data());
                if (noOutputs) audio.output.data32 = nullptr;
                clap_process_t p = processOf(audio, sizes[round % 9], *rounds[size_t(round)], out);
                if (noInput) p.audio_inputs_count = 0;
                EXPECT_EQ(plugin.plugin->process(plugin.plugin, &p), CLAP_PROCESS_CONTINUE);
            }
        }
        EXPECT_EQ(allocations(), 0);
        EXPECT_EQ(locks(), 0);
        EXPECT_EQ(host.calls.load(), callsBefore);

        // A reset with its spare waiting allocates nothing; it asks for the
        // callback that makes the next spare.
        {
            Watch watch;
            plugin.plugin->reset(plugin.plugin);
        }
        EXPECT_EQ(allocations(), 0);
        EXPECT_EQ(locks(), 0);
        EXPECT_EQ(host.callbacks.load(), 1);

        // The host reactivates before it answers the callback: activation
        // (main thread) makes the next spare, so the next reset finds one.
        plugin.stop();
        ASSERT_TRUE(plugin.start());
        plugin.process(left.data(), right.data(), outLeft.data(), outRight.data(), 512);
        {
            Watch watch;
            plugin.plugin->reset(plugin.plugin);
        }
        EXPECT_EQ(allocations(), 0);
        plugin.plugin->on_main_thread(plugin.plugin);
    }
}

}  // namespace
