// The four CLAP libraries driven by three threads at once per instance, as a
// host may: the audio thread processes blocks of varied sizes with
// parameter events (some out of range) and now and then resets; the main
// thread reads values, saves and loads state (sound and damaged records)
// and answers the plug-in's callback requests; a UI thread reads values and
// converts values to texts and back. Every output sample must be finite;
// built with ThreadSanitizer, the run must give no report.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "formats/clap/tests/clap_test_host.h"

namespace {

using namespace clap_test;

// Each entry pairs a library file name, which Library turns into CLAP_DIR/name.clap, with the
// plug-in id its factory is asked for.
struct LibraryInfo {
    const char* name;
    const char* id;
};
constexpr LibraryInfo kLibraries[] = {
    {"Murkwell", "org.vst-effects.murkwell"},
    {"Corvane", "org.vst-effects.corvane"},
    {"Tessary", "org.vst-effects.tessary"},
    {"Pamblet", "org.vst-effects.pamblet"},
};
// The largest block the audio thread sends and the size of its buffers; it stays below the 8192
// frames that Plugin::start activates with.
constexpr uint32_t kMaxBlock = 2048;

// How long the threads run; THREAD_TEST_SECONDS overrides it.
double runSeconds() {
    const char* text = std::getenv("THREAD_TEST_SECONDS");
    return text != nullptr ? std::atof(text) : 2.0;
}

class Rng {
public:
    explicit Rng(uint32_t seed) : state(seed) {}
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // The top 24 bits of the next state over 2^24, so the result lies in [0, 1).
    double unit() { return double(next() >> 8) / 16777216.0; }  // [0, 1)
    // n must not be zero; every caller passes at least 1, and record.size() is only used once the
    // record is known to be non-empty.
    uint32_t below(uint32_t n) { return (next() >> 8) % n; }

private:
    uint32_t state;
};

// What one instance's threads did.
struct Reach {
    // One Reach is shared by an instance's three threads, each bumping its own counters; the test
    // reads them only after every thread is joined.
    std::atomic<long> blocks{0}, resets{0}, mainCalls{0}, loads{0}, uiCalls{0}, nonFinite{0};
};

void audioThread(const clap_plugin_t* plugin, uint32_t params, const std::atomic<bool>& stop, Reach& reach,
                 uint32_t seed) {
    Rng rng(seed);
    std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
    // The event list and output list are made once and reused, and the reserve covers the at most
    // 11 events of a block, so the loop's own pushes never grow the vector.
    InputEvents events;
    OutputEvents out;
    events.events.reserve(64);
    while (!stop.load(std::memory_order_relaxed)) {
        const uint32_t pick = rng.below(8);
        // pick 0 gives an empty block, pick 1 a full 2048-frame block, picks 2 to 4 give 1 to 256
        // frames and picks 5 to 7 give 1 to 2048 frames.
        const uint32_t frames = pick == 0 ? 0 : pick == 1 ? kMaxBlock : 1 + rng.below(pick < 5 ? 256 : kMaxBlock);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = float(rng.unit() * 2.0 - 1.0);
            right[i] = float(rng.unit() * 2.0 - 1.0);
        }
        events.events.clear();
        uint32_t time = 0;
        for (uint32_t k = rng.below(12); k > 0; --k) {
            // Times only grow, which keeps the list in the time order InputEvents expects, and
            // they can pass the block's end: with 0 frames each step is 0 or 1, so up to 11 events
            // may reach time 11.
            time += rng.below(frames / 4 + 2);
            // One value in ten is drawn from [-2, 2) instead of [0, 1), sending values outside the
            // usual range.
            const double value = rng.below(10) == 0 ? rng.unit() * 4.0 - 2.0 : rng.unit();
            // Ids run from 0 to params inclusive, so the id equal to the count is sent too.
            events.events.push_back(paramValue(time, rng.below(params + 1), value));
        }
        const bool inPlace = rng.below(4) == 0;
        Audio audio(left.data(), right.data(), inPlace ? left.data() : outLeft.data(),
                    inPlace ? right.data() : outRight.data());
        const clap_process_t p = processOf(audio, frames, events, out);
        // The status is not checked; only the samples written are.
        plugin->process(plugin, &p);
        // In place, the plug-in's output lands in the input buffers, so those are the ones
        // checked.
        const float* l = inPlace ? left.data() : outLeft.data();
        const float* r = inPlace ? right.data() : outRight.data();
        for (uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(l[i]) || !std::isfinite(r[i])) reach.nonFinite.fetch_add(1);
        reach.blocks.fetch_add(1);
        if (rng.below(40) == 0) {
            plugin->reset(plugin);
            reach.resets.fetch_add(1);
        }
    }
}

void mainThread(const Plugin& plugin, uint32_t params, Host& host, const std::atomic<bool>& stop, Reach& reach,
                uint32_t seed) {
    Rng rng(seed);
    const clap_plugin_t* p = plugin.plugin;
    // The number of callback requests handled so far; each pass catches up with host.callbacks,
    // which the audio thread's resets raise.
    int answered = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        // The callbacks the audio thread's resets asked for.
        for (const int asked = host.callbacks.load(); answered < asked; ++answered) p->on_main_thread(p);
        double value;
        for (uint32_t id = 0; id <= params; ++id) plugin.params->get_value(p, id, &value);
        std::vector<uint8_t> record = plugin.save();
        // An empty record means save failed, and then nothing is loaded.
        if (!record.empty()) {
            // Now and then new values, now and then a damaged record.
            for (uint32_t i = 0; i < params; ++i)
                if (rng.below(3) == 0) {
                    const float v = float(rng.unit());
                    std::memcpy(&record[12 + 4 * i], &v, 4);
                }
            // One record in four gets one random byte's 0x40 bit flipped; such a load may fail,
            // and only successful loads are counted.
            if (rng.below(4) == 0) record[rng.below(uint32_t(record.size()))] ^= 0x40;
            if (plugin.load(record)) reach.loads.fetch_add(1);
        }
        reach.mainCalls.fetch_add(1);
    }
}

void uiThread(const Plugin& plugin, uint32_t params, const std::atomic<bool>& stop, Reach& reach, uint32_t seed) {
    Rng rng(seed);
    const clap_plugin_t* p = plugin.plugin;
    char text[64];
    while (!stop.load(std::memory_order_relaxed)) {
        const uint32_t id = rng.below(params + 1);
        double value = 0.0, back = 0.0;
        plugin.params->get_value(p, id, &value);
        // The text is turned back into a value only when the first conversion succeeded; the value
        // it gives is not checked.
        if (plugin.params->value_to_text(p, id, value, text, sizeof text))
            plugin.params->text_to_value(p, id, text, &back);
        clap_param_info_t info;
        plugin.params->get_info(p, id, &info);
        reach.uiCalls.fetch_add(1);
    }
}

TEST(ClapThreadSafety, AudioMainAndUiThreadsAtOnce) {
    // Held through unique_ptr so each Host, whose host_data points at itself, and each Library
    // stay at one address as the vectors grow; plugins is declared last and so destroyed first,
    // while its library is still loaded.
    std::vector<std::unique_ptr<Library>> libraries;
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::vector<uint32_t> counts;
    for (const LibraryInfo& info : kLibraries) {
        libraries.push_back(std::make_unique<Library>(info.name));
        ASSERT_NE(libraries.back()->factory, nullptr) << info.name;
        hosts.push_back(std::make_unique<Host>());
        plugins.push_back(std::make_unique<Plugin>(*libraries.back(), *hosts.back(), info.id));
        ASSERT_TRUE(plugins.back()->valid()) << info.name;
        ASSERT_TRUE(plugins.back()->start()) << info.name;
        counts.push_back(plugins.back()->params->count(plugins.back()->plugin));
    }

    std::atomic<bool> stop{false};
    std::vector<Reach> reach(plugins.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < plugins.size(); ++k) {
        // Seeds 1, 2, 3 for the first instance, 101, 102, 103 for the next, so no two threads
        // share a sequence.
        const auto seed = uint32_t(100 * k);
        // std::thread copies its arguments, so the shared flag and counters go through std::cref
        // and std::ref.
        threads.emplace_back(audioThread, plugins[k]->plugin, counts[k], std::cref(stop), std::ref(reach[k]), seed + 1);
        threads.emplace_back(mainThread, std::cref(*plugins[k]), counts[k], std::ref(*hosts[k]), std::cref(stop),
                             std::ref(reach[k]), seed + 2);
        threads.emplace_back(uiThread, std::cref(*plugins[k]), counts[k], std::cref(stop), std::ref(reach[k]), seed + 3);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds()));
    stop = true;
    // Joining every thread before the checks makes their counts final.
    for (std::thread& t : threads) t.join();

    for (size_t k = 0; k < plugins.size(); ++k) {
        SCOPED_TRACE(kLibraries[k].name);
        EXPECT_EQ(reach[k].nonFinite.load(), 0);
        // Each count above zero shows its path ran at least once; resets come about once per 40
        // blocks, so a very short run could miss them.
        EXPECT_GT(reach[k].blocks.load(), 0);
        EXPECT_GT(reach[k].mainCalls.load(), 0);
        EXPECT_GT(reach[k].uiCalls.load(), 0);
        EXPECT_GT(reach[k].resets.load(), 0);
        EXPECT_GT(reach[k].loads.load(), 0);
        // The callbacks still owed are answered on this thread now.
        plugins[k]->plugin->on_main_thread(plugins[k]->plugin);
    }
}

}  // namespace
