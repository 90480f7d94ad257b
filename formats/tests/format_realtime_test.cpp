// run allocates nothing, frees nothing and takes no lock, in either edition
// of each effect, whatever the host does between runs: new control values,
// unconnected and reconnected ports, block sizes from 0 to beyond the
// adapter's scratch block. realtime_watch counts allocations and locks; the
// libraries, loaded with dlopen, reach its counting versions through the C
// and C++ runtimes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

#include "effects/test_support/realtime_watch.h"
#include "formats/tests/format_host.h"

namespace {

using realtime_watch::allocations;
using realtime_watch::locks;
using realtime_watch::Watch;

struct Library {
    Format format;
    const char* name;
    const char* label;
    uint32_t controls;
};

const Library kLibraries[] = {
    {Format::lv2, "Murkwell", "murkwell", 10},    {Format::lv2, "Corvane", "corvane", 8},
    {Format::lv2, "Tessary", "tessary", 6},       {Format::lv2, "Pamblet", "pamblet", 5},
    {Format::ladspa, "Murkwell", "murkwell", 10}, {Format::ladspa, "Corvane", "corvane", 8},
    {Format::ladspa, "Tessary", "tessary", 6},    {Format::ladspa, "Pamblet", "pamblet", 5},
};

class Loaded {
public:
    explicit Loaded(const Library& library) : library(library) {
        handle = dlopen(libraryPath(library.format, library.name, library.label).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Loaded() {
        if (handle != nullptr) dlclose(handle);
    }
    std::unique_ptr<Instance> instantiate() {
        if (handle == nullptr) return nullptr;
        if (library.format == Format::lv2) {
            auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(handle, "lv2_descriptor"));
            return std::make_unique<Lv2Instance>(entry(0), bundlePath(library.name));
        }
        auto entry = reinterpret_cast<const LADSPA_Descriptor* (*)(unsigned long)>(dlsym(handle, "ladspa_descriptor"));
        return std::make_unique<LadspaInstance>(entry(0));
    }

private:
    const Library& library;
    void* handle;
};

// The counters see what happens inside a loaded library: activate after a
// run makes a new effect object and frees the old one. Without this, a
// test that counts nothing would pass for the wrong reason.
TEST(FormatRealtimeSafety, CountersSeeAllocationsInsideTheLibraries) {
    Loaded loaded(kLibraries[0]);
    auto instance = loaded.instantiate();
    ASSERT_NE(instance, nullptr);
    std::vector<float> buffer(64);
    for (uint32_t p = 0; p < 4; ++p) instance->connect(p, buffer.data());
    instance->activate();
    instance->run(64);
    {
        Watch watch;
        instance->deactivate();
        instance->activate();
    }
    EXPECT_GE(allocations(), 2);
}

TEST(FormatRealtimeSafety, RunAllocatesAndLocksNothing) {
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(testing::Message() << (library.format == Format::lv2 ? "LV2 " : "LADSPA ") << library.name);
        Loaded loaded(library);
        auto instance = loaded.instantiate();
        ASSERT_NE(instance, nullptr);
        const uint32_t sizes[] = {0, 1, 7, 64, 256, 257, 700, 4096, 8192};
        std::vector<float> left(8192), right(8192), outLeft(8192), outRight(8192);
        for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = ((i * 7919) % 2001) / 1000.0f - 1.0f;
        std::vector<float> controls(library.controls);
        for (uint32_t p = 0; p < library.controls; ++p) instance->connect(4 + p, &controls[p]);
        instance->activate();
        {
            Watch watch;
            for (int round = 0; round < 36; ++round) {
                // New values on every control, some outside 0..1.
                for (uint32_t i = 0; i < library.controls; ++i)
                    controls[i] = static_cast<float>((round * 3 + int(i)) % 9) / 6.0f - 0.2f;
                // Every fourth round with the outputs unconnected, every
                // sixth in place.
                const bool unconnected = round % 4 == 3, inPlace = round % 6 == 5;
                instance->connect(0, left.data());
                instance->connect(1, right.data());
                instance->connect(2, unconnected ? nullptr : inPlace ? left.data() : outLeft.data());
                instance->connect(3, unconnected ? nullptr : inPlace ? right.data() : outRight.data());
                instance->run(sizes[round % 9]);
            }
        }
        EXPECT_EQ(allocations(), 0);
        EXPECT_EQ(locks(), 0);
        instance->deactivate();
    }
}

}  // namespace
