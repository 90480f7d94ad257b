// The plug-in library as a host loads it: `main` found by name, an instance
// created and closed through it, and nothing but `main` exported.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "binding/effect_record.h"
#include "recording_host.h"

#ifndef BINDING_TEST_PLUGIN
#error "BINDING_TEST_PLUGIN must name the plug-in library"
#endif
#ifndef NM_PROGRAM
#error "NM_PROGRAM must name the nm tool"
#endif

namespace {

class PluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dlopen(BINDING_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle != nullptr) dlclose(handle);
    }
    void* handle = nullptr;
};

TEST_F(PluginLibrary, MainCreatesAndCloseDestroysAnInstance) {
    void* symbol = dlsym(handle, "main");
    ASSERT_NE(symbol, nullptr) << dlerror();
    auto pluginMain = reinterpret_cast<PluginMainProc>(symbol);

    RecordingHost host;
    AEffect* record = pluginMain(RecordingHost::callback);
    ASSERT_NE(record, nullptr);
    const unsigned char magic[4] = {0x50, 0x74, 0x73, 0x56};
    EXPECT_EQ(std::memcmp(record, magic, 4), 0);
    EXPECT_EQ(record->uniqueID, kNoEffectId);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterVersion);
    EXPECT_EQ(host.calls[0].effect, nullptr);

    EXPECT_EQ(record->dispatcher(record, effGetVstVersion, 0, 0, nullptr, 0.0f), 2);
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);

    // A host that answers the version request with 0 gets no instance.
    host.answers[audioMasterVersion] = 0;
    EXPECT_EQ(pluginMain(RecordingHost::callback), nullptr);
}

TEST_F(PluginLibrary, ExportsOnlyMain) {
    // The binding's own functions are reachable only through the record.
    EXPECT_EQ(dlsym(handle, "dispatcherEntry"), nullptr);
    EXPECT_EQ(dlsym(handle, "pluginMain"), nullptr);

    const std::string command =
        std::string(NM_PROGRAM) + " -D --defined-only '" + BINDING_TEST_PLUGIN + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string listing;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) listing += line;
    ASSERT_EQ(pclose(pipe), 0) << command << "\n" << listing;

    // Each line is "address type name"; names the linker itself defines
    // are not the project's.
    const std::set<std::string> linkerNames = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    std::set<std::string> defined;
    std::istringstream lines(listing);
    std::string entry;
    while (std::getline(lines, entry)) {
        std::istringstream fields(entry);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        if (linkerNames.count(name) == 0) defined.insert(name);
    }
    EXPECT_EQ(defined, std::set<std::string>{"main"}) << listing;
}

}  // namespace
