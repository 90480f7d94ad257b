// The built vsthost program run on the built plug-in libraries, the way a
// user runs it: exit codes, printed texts and the audio it writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "effects/factory_presets.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// --- running the program ----------------------------------------------------

struct HostRun {
    // Stays -1 only until runHost fills it in with the exit status.
    int code = -1;
    // The whole contents of the files that the program's stdout and stderr were redirected into.
    std::string out, err;
};

// The folder of a VST3 bundle that holds this platform's module.
#if defined(__aarch64__)
#define MODULE_FOLDER "aarch64-linux"
#else
// Joined to neighbouring literals by string concatenation, both in bundle paths and in the
// expected error messages.
#define MODULE_FOLDER "x86_64-linux"
#endif

// Single-quotes text for a POSIX shell: each embedded quote closes the quoting, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Binary mode returns the bytes exactly as stored; a file that cannot be opened yields "".
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shell first changes into `dir`, so relative arguments such as "in.wav" resolve there. Both
// streams go to files that are read back once system returns.
HostRun runHost(const fs::path& dir, const std::vector<std::string>& args) {
    std::string command = "cd " + shellQuoted(dir.string()) + " && " + shellQuoted(VSTHOST);
    for (const auto& a : args) command += " " + shellQuoted(a);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
    // system waits for the shell to finish and returns a wait status, which the macros below
    // decode.
    const int status = std::system(command.c_str());
    HostRun run;
    // The shell reports a child killed by a signal as 128 + signal.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Each run in the same folder overwrites these two files, so they are read right away.
    run.out = readText(out);
    run.err = readText(err);
    return run;
}

// PLUGIN_DIR, FAKE_DIR, VST3_DIR and CLAP_DIR come from the build; the four helpers turn an effect
// or fake name into a path in one of them.
std::string plugin(const std::string& name) { return std::string(PLUGIN_DIR) + "/" + name + ".so"; }
std::string fake(const std::string& name) { return std::string(FAKE_DIR) + "/fake_" + name + ".so"; }
std::string vst3(const std::string& name) { return std::string(VST3_DIR) + "/" + name + ".vst3"; }
std::string clap(const std::string& name) { return std::string(CLAP_DIR) + "/" + name + ".clap"; }

// --- sound files ------------------------------------------------------------

struct Sound {
    // These defaults, 44100 Hz and mono, apply to sounds built in the tests; `format` is filled
    // only by readSound.
    int rate = 44100;
    int channels = 1;
    int format = 0;
    std::vector<float> samples;
    // Samples are interleaved: channel c of frame f sits at f × channels + c.
    size_t frames() const { return samples.size() / channels; }
    float at(size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// On failure it records a non-fatal failure and returns an empty sound, so the caller's own checks
// then fail instead of crashing.
Sound readSound(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    Sound sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.format = info.format;
    sound.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    // Reads every frame as float; libsndfile scales integer formats to the range -1 to 1.
    sf_readf_float(file, sound.samples.data(), info.frames);
    sf_close(file);
    return sound;
}

// The default is 32-bit float WAV, so the samples written keep their exact values.
void writeSound(const fs::path& path, const Sound& sound, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT in a void function returns at once, so nothing is written through a null handle.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, sound.samples.data(), static_cast<sf_count_t>(sound.frames()));
    sf_close(file);
}

// Repeatable noise in [-amplitude, amplitude), several channels interleaved.
Sound noise(size_t frames, int channels, uint32_t seed, float amplitude = 0.5f) {
    Sound sound;
    sound.channels = channels;
    uint32_t state = seed;
    for (size_t i = 0; i < frames * channels; ++i) {
        // A linear congruential step modulo 2^32, through unsigned wraparound; the same seed
        // always gives the same noise.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits (0 to 16777215) divided by 2^23 give [0, 2), and subtracting 1 gives
        // [-1, 1). For example, state >> 8 = 12582912 gives 0.5, which is 0.25 at amplitude 0.5.
        sound.samples.push_back(amplitude * static_cast<float>((state >> 8) / 8388608.0 - 1.0));
    }
    return sound;
}

// Counts frames where `channel` of `output` differs from `expected(frame)`
// and remembers the first.
template <class Expected>
std::string mismatches(const Sound& output, int channel, Expected expected) {
    // Each sample is compared exactly, so a difference of one ulp counts.
    size_t count = 0, first = 0;
    for (size_t f = 0; f < output.frames(); ++f) {
        if (output.at(f, channel) != expected(f)) {
            if (count++ == 0) first = f;
        }
    }
    // "" means the channel matches everywhere, so tests compare the result with "" and gtest
    // prints the summary when it does not.
    if (count == 0) return "";
    std::ostringstream text;
    text << count << " frames differ on channel " << channel << ", first at " << first << ": got "
         << output.at(first, channel) << ", expected " << expected(first);
    return text.str();
}

// Strips spaces only, not tabs: "  Mix  " becomes "Mix", and an all-space or empty text becomes
// "".
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string regexEscaped(const std::string& text) {
    // Backslash-escapes every ECMAScript metacharacter; $& in the replacement is the matched
    // character, so "(" becomes "\(".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// --- the four effects -------------------------------------------------------

struct EffectFacts {
    const char* name;
    const char* ownId;
    std::vector<const char*> params;
};

// Each entry holds the library name, the four-character id that effect's own-id build uses, and
// the parameter names exactly as the VST 2 library reports them, padding included. The order
// matches kSettings, and loops index both by the same e.
const EffectFacts kEffects[] = {
    {"Murkwell", "Mrkw",
     {"  Mix  ", "  LP Freq  ", "  LP Res  ", "  E Attack  ", "  E Release  ", "  E Amount  ",
      "  LFO Speed  ", "  LFO Depth  ", "  Delay Time  ", "  FeedBack  "}},
    {"Corvane", "Crvn",
     {"  Mix  ", "  Distortion  ", "  Delay Time  ", "  Feedback  ", "  Band Freq  ", "  Band Res  ",
      "  LFO Speed  ", "  LFO Depth  "}},
    {"Tessary", "Tssy",
     {"  Mix  ", "  Delay Time  ", "  Feedback  ", "  Step Size  ", "  LFO speed  ", "  LFO depth  "}},
    {"Pamblet", "Pmbl", {"  Mix  ", "  Delay Time  ", "  Feedback  ", "  LFO speed  ", "  LFO depth  "}},
};

// Packs the first four characters big-endian, the first in the top byte: "Prbe" gives 0x50726265.
// The code must hold at least four characters.
std::string idLine(const std::string& code) {
    char hex[16];
    const uint32_t value = (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
    std::snprintf(hex, sizeof hex, "0x%08X", value);
    return "uniqueID       '" + code + "' " + hex + "\n";
}

void PrintTo(const EffectFacts& effect, std::ostream* os) { *os << effect.name; }

class EffectInfo : public ::testing::TestWithParam<EffectFacts> {};

// Runs `info` on the built VST 2 library and looks for whole lines of its report.
TEST_P(EffectInfo, ShowsRecordParametersProgramsAndAnswers) {
    const EffectFacts& effect = GetParam();
    const HostRun run = runHost(testDir(), {"info", plugin(effect.name)});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string& out = run.out;
    EXPECT_NE(out.find("magic          0x56737450 'VstP'\n"), std::string::npos);
    EXPECT_NE(out.find("numPrograms    5\n"), std::string::npos);
    EXPECT_NE(out.find("numParams      " + std::to_string(effect.params.size()) + "\n"), std::string::npos);
    EXPECT_NE(out.find("numInputs      2\n"), std::string::npos);
    EXPECT_NE(out.find("numOutputs     2\n"), std::string::npos);
    // 0x1C sets bits 2, 3 and 4, the three flags named after it.
    EXPECT_NE(out.find("flags          0x0000001C effFlagsHasVu effFlagsCanMono effFlagsCanReplacing\n"),
              std::string::npos);
    EXPECT_NE(out.find("version        1\n"), std::string::npos);
    EXPECT_NE(out.find("initialDelay   0\n"), std::string::npos);

    // Names and labels exactly, spaces included; a fresh instance shows 0.
    for (size_t i = 0; i < effect.params.size(); ++i) {
        // Parameter 0 carries the label "  Dry-Wet  " and the others four spaces; a fresh instance
        // shows the text "0.000000" and the value 0.000000.
        const std::string label = i == 0 ? "  Dry-Wet  " : "    ";
        const std::regex line("\n +" + std::to_string(i) + " +\"" + regexEscaped(effect.params[i]) +
                              "\" +\"" + regexEscaped(label) + "\" +\"0\\.000000\" +0\\.000000\n");
        EXPECT_TRUE(std::regex_search(out, line)) << "parameter " << i << " " << effect.params[i];
    }
    // No line for an index beyond the count.
    EXPECT_FALSE(std::regex_search(out, std::regex("\n +" + std::to_string(effect.params.size()) + " +\"  name=")));

    // Programs 0 to 4 are all named "Program", and no sixth row follows.
    for (int p = 0; p < 5; ++p)
        EXPECT_TRUE(std::regex_search(out, std::regex("\n +" + std::to_string(p) + " +\"Program\"\n"))) << "program " << p;
    EXPECT_FALSE(std::regex_search(out, std::regex("\n +5 +\"Program\"")));
    EXPECT_NE(out.find("effGetPlugCategory    0 (unknown)\n"), std::string::npos);
    EXPECT_NE(out.find("effGetVstVersion      2\n"), std::string::npos);
    EXPECT_NE(out.find("  2in2out                 0 (don't know)\n"), std::string::npos);
    // The effects ask the host one thing in their whole life: its version.
    const size_t requests = out.find("Host requests received\n");
    ASSERT_NE(requests, std::string::npos);
    // regex_match must cover everything from the header to the end of the output, so any second
    // request listed fails.
    EXPECT_TRUE(std::regex_match(out.substr(requests), std::regex("Host requests received\n  audioMasterVersion +1\n")))
        << out.substr(requests);
}

TEST_P(EffectInfo, ShowsTheIdentifierOfEachBuildChoice) {
    const EffectFacts& effect = GetParam();
    const fs::path dir = testDir();
    // DISTINCT_IDS_BUILD decides which build carries the effect's own id and which carries "Gain";
    // the library in OTHER_IDS_DIR is the other build choice.
    const std::string shared = DISTINCT_IDS_BUILD ? effect.ownId : "Gain";
    const std::string other = DISTINCT_IDS_BUILD ? "Gain" : effect.ownId;

    const HostRun mainIds = runHost(dir, {"info", plugin(effect.name)});
    ASSERT_EQ(mainIds.code, 0) << mainIds.err;
    EXPECT_NE(mainIds.out.find(idLine(shared)), std::string::npos) << mainIds.out;

    const HostRun others = runHost(dir, {"info", std::string(OTHER_IDS_DIR) + "/" + effect.name + ".so"});
    ASSERT_EQ(others.code, 0) << others.err;
    EXPECT_NE(others.out.find(idLine(other)), std::string::npos) << others.out;
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectInfo, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what the host answers and how it drives an instance --------------------

TEST(HostBehaviour, AnswersRequestsAndOpensSetsUpAndResumes) {
    // The probe fills its display texts by asking the host while `info` prints them.
    const HostRun run = runHost(testDir(), {"info", fake("probe")});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string& out = run.out;
    EXPECT_NE(out.find("Entry point    VSTPluginMain\n"), std::string::npos);
    EXPECT_NE(out.find(idLine("Prbe")), std::string::npos);
    EXPECT_NE(out.find("flags          0x00000008 effFlagsCanMono\n"), std::string::npos);
    // Version 2400, rate 44100, block 512, product "vsthost" and canDo 1; by then the instance has
    // been opened once, given its rate and block, resumed once and never suspended.
    const char* const displays[] = {"2400", "44100", "512", "vsthost", "1",
                                    "open=1 rate=44100 block=512 resume=1 suspend=0"};
    for (int i = 0; i < 6; ++i) {
        // The probe's name is "probe i" and its label is empty, so the display follows two quoted
        // fields.
        const std::regex line("\n +" + std::to_string(i) + " +\"probe " + std::to_string(i) +
                              "\" +\"\" +\"" + displays[i] + "\"");
        EXPECT_TRUE(std::regex_search(out, line)) << "display " << i << " should be " << displays[i];
    }
}

// The probe adds half of each input to its output; the host clears the
// outputs before every accumulating call and maps file channels to inputs.
TEST(HostBehaviour, MapsFileChannelsToInputsAndClearsAccumulatingOutputs) {
    const fs::path dir = testDir();
    // The probe has two inputs: a mono file feeds both of them, and a third file channel goes
    // nowhere.
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        const Sound input = noise(1000, channels, 11 + channels);
        writeSound(dir / "in.wav", input);
        const HostRun run = runHost(dir, {"render", fake("probe"), "in.wav", "out.wav", "--mode", "accumulating",
                                      "--block", "64", "--tail", "0"});
        ASSERT_EQ(run.code, 0) << run.err;
        const Sound output = readSound(dir / "out.wav");
        ASSERT_EQ(output.channels, 2);
        ASSERT_EQ(output.frames(), 1000u);
        // Channel 1 of the file feeds the right input only when the file has one.
        const int rightSource = channels == 1 ? 0 : 1;
        // Exact equality shows that each 64-frame block began from cleared outputs; anything left
        // from the previous block would have been added in.
        EXPECT_EQ(mismatches(output, 0, [&](size_t f) { return 0.5f * input.at(f, 0); }), "");
        EXPECT_EQ(mismatches(output, 1, [&](size_t f) { return 0.5f * input.at(f, rightSource); }), "");
    }
}

// --- documented delays of fresh instances -----------------------------------

TEST(Render, ImpulseThroughFreshPambletComesOutTwoAndOneSamplesLater) {
    const fs::path dir = testDir();
    // 0.05 s at 44100 Hz is 2205 frames, and a tail of 0 keeps the output at that length.
    ASSERT_EQ(runHost(dir, {"generate", "impulse", "impulse.wav", "--seconds", "0.05"}).code, 0);
    const HostRun run = runHost(dir, {"render", plugin("Pamblet"), "impulse.wav", "out.wav", "--param", "0=1", "--tail", "0"});
    ASSERT_EQ(run.code, 0) << run.err;
    const Sound output = readSound(dir / "out.wav");
    ASSERT_EQ(output.frames(), 2205u);
    // Fully wet, the impulse's 1.0 appears at frame 2 on the left and at frame 1 on the right,
    // with zeros everywhere else.
    EXPECT_EQ(mismatches(output, 0, [](size_t f) { return f == 2 ? 1.0f : 0.0f; }), "");
    EXPECT_EQ(mismatches(output, 1, [](size_t f) { return f == 1 ? 1.0f : 0.0f; }), "");
}

// A new user's first try: the demo's input through Murkwell turned to Mix 1,
// LP Freq 0.3, LP Res 1 (and 0.8) and E Amount 0.5, envelope times still 0.
// The filter runs away at these settings; what reaches the host stays finite
// and within 80 dB above full scale, never near the float limit.
TEST(Render, MurkwellRunawaySettingsGiveBoundedOutput) {
    const fs::path dir = testDir();
    ASSERT_EQ(runHost(dir, {"generate", "demo", "demo.wav"}).code, 0);
    // Two resonance settings, each rendered into the same out.wav in turn.
    for (const char* lpRes : {"2=1", "2=0.8"}) {
        SCOPED_TRACE(lpRes);
        const HostRun run = runHost(dir, {"render", plugin("Murkwell"), "demo.wav", "out.wav", "--param", "0=1",
                                          "--param", "1=0.3", "--param", lpRes, "--param", "5=0.5"});
        ASSERT_EQ(run.code, 0) << run.err;
        const Sound output = readSound(dir / "out.wav");
        // More than a second, because the default tail follows the demo input.
        ASSERT_GT(output.frames(), 44100u);
        float peak = 0.0f;
        for (float sample : output.samples) {
            ASSERT_TRUE(std::isfinite(sample));
            peak = std::fmax(peak, std::fabs(sample));
        }
        // 1e4 is 80 dB above full scale, since 20 log10(1e4) = 80.
        EXPECT_LE(peak, 1e4f);
        EXPECT_GT(peak, 0.01f);  // it still sounds
    }
}

// The mode and block size, kept as the text passed on the command line.
struct Processing {
    const char* mode;
    const char* block;
};

void PrintTo(const Processing& p, std::ostream* os) { *os << p.mode << ", block " << p.block; }

class PambletDelays : public ::testing::TestWithParam<Processing> {};

// Every sample of a noise input, across block boundaries and into the tail.
TEST_P(PambletDelays, LeftIsTheInputTwoSamplesEarlierRightOne) {
    const fs::path dir = testDir();
    const Sound input = noise(22050, 1, 5);
    writeSound(dir / "in.wav", input);
    const HostRun run = runHost(dir, {"render", plugin("Pamblet"), "in.wav", "out.wav", "--param", "0=1", "--mode",
                                  GetParam().mode, "--block", GetParam().block, "--tail", "0.01"});
    ASSERT_EQ(run.code, 0) << run.err;
    const Sound output = readSound(dir / "out.wav");
    // A tail of 0.01 s adds 441 frames, where the expected samples are 0.
    ASSERT_EQ(output.frames(), 22050u + 441u);
    // Builds the expected sample at frame f: the input lag frames earlier while it lasts, 0
    // otherwise. Testing f >= lag first keeps the unsigned f - lag from wrapping.
    auto delayed = [&](size_t lag) {
        // lag is captured by value because the inner lambda outlives the call to delayed; input is
        // captured by reference.
        return [&, lag](size_t f) { return f >= lag && f - lag < input.frames() ? input.at(f - lag, 0) : 0.0f; };
    };
    EXPECT_EQ(mismatches(output, 0, delayed(2)), "");
    EXPECT_EQ(mismatches(output, 1, delayed(1)), "");
}

// Blocks of 1 and 37 move the block boundaries to every position and to sizes that do not divide
// 22050, so the delay line's state has to carry across them.
INSTANTIATE_TEST_SUITE_P(ModesAndBlocks, PambletDelays,
                         ::testing::Values(Processing{"replacing", "512"}, Processing{"replacing", "1"},
                                           Processing{"replacing", "37"}, Processing{"accumulating", "64"}),
                         [](const auto& info) {
                             return std::string(info.param.mode) + "_block" + info.param.block;
                         });

class MixZero : public ::testing::TestWithParam<const char*> {};

// Fresh, with every parameter 0, and with Mix set to 0 explicitly: the left
// input on both outputs, whatever the right input holds.
TEST_P(MixZero, ReturnsTheLeftInputOnBothOutputs) {
    const fs::path dir = testDir();
    const Sound input = noise(30000, 2, 9);
    writeSound(dir / "in.wav", input);
    // First a fresh instance with every parameter at 0, then the same with Mix set to 0
    // explicitly.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--param", "0=0"}}) {
        std::vector<std::string> args = {"render", plugin(GetParam()), "in.wav", "out.wav", "--tail", "0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRun run = runHost(dir, args);
        ASSERT_EQ(run.code, 0) << run.err;
        const Sound output = readSound(dir / "out.wav");
        // A tail of 0.1 s adds 4410 frames, which must be silent.
        ASSERT_EQ(output.frames(), 30000u + 4410u);
        auto left = [&](size_t f) { return f < input.frames() ? input.at(f, 0) : 0.0f; };
        EXPECT_EQ(mismatches(output, 0, left), "");
        EXPECT_EQ(mismatches(output, 1, left), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, MixZero, ::testing::Values("Murkwell", "Corvane", "Tessary"));

// --- files in and out -------------------------------------------------------

TEST(Render, ReadsWhatLibsndfileReadsAndWritesTheFormatTheExtensionNames) {
    const fs::path dir = testDir();
    const Sound input = noise(4000, 1, 3);
    // Both inputs hold the same 16-bit samples, so each render is compared with the 16-bit values
    // as decoded, not with the original floats.
    writeSound(dir / "in16.wav", input, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound(dir / "in.flac", input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const Sound decoded = readSound(dir / "in16.wav");

    const struct {
        const char* in;
        const char* out;
        int format;
        float tolerance;
    } cases[] = {
        {"in16.wav", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"in.flac", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"in16.wav", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {"in16.wav", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"in16.wav", "out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0f},
        {"in16.wav", "out.unknown", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        // A fresh Murkwell at Mix 0 puts the mono input on both outputs, so both channels are
        // checked against channel 0 of the decoded input.
        const HostRun run = runHost(dir, {"render", plugin("Murkwell"), c.in, c.out, "--tail", "0"});
        ASSERT_EQ(run.code, 0) << run.err;
        const Sound output = readSound(dir / c.out);
        EXPECT_EQ(output.format, c.format);
        // With a tail of 0 the output has exactly as many frames as the input.
        ASSERT_EQ(output.frames(), input.frames());
        for (size_t f = 0; f < output.frames(); ++f) {
            ASSERT_NEAR(output.at(f, 0), decoded.at(f, 0), c.tolerance) << "frame " << f;
            ASSERT_NEAR(output.at(f, 1), decoded.at(f, 0), c.tolerance) << "frame " << f;
        }
    }
}

TEST(Render, PrintsPeakAndRmsOfEachOutput) {
    const fs::path dir = testDir();
    Sound input;
    // 999 samples of 0.25 and one of -0.75; the peak reads 0.75, which is 20 log10(0.75) ≈ -2.5
    // dB.
    input.samples.assign(1000, 0.25f);
    input.samples[10] = -0.75f;
    writeSound(dir / "in.wav", input);
    const HostRun run = runHost(dir, {"render", plugin("Tessary"), "in.wav", "out.wav", "--tail", "0"});
    ASSERT_EQ(run.code, 0) << run.err;
    // RMS of 999 x 0.25 and one -0.75: sqrt((999 / 16 + 9 / 16) / 1000).
    const std::string rms = "RMS 0.250998";
    EXPECT_NE(run.out.find("output 1: peak 0.750000 (-2.5 dB), " + rms), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("output 2: peak 0.750000 (-2.5 dB), " + rms), std::string::npos) << run.out;
}

// --- the VST3 and CLAP editions -----------------------------------------------

struct Edition {
    // The name that `info` prints on its Format line.
    const char* format;                      // as `info` names it
    std::string (*path)(const std::string&);  // the edition of an effect
};

void PrintTo(const Edition& e, std::ostream* os) { *os << e.format; }

// Each edition pairs its format name with the path builder of its files.
const Edition kVst3{"VST3", vst3};
const Edition kClap{"CLAP", clap};

// Settings that move every parameter (a few by name), so a value lost or
// delivered late on the way to the effect changes the output.
const std::vector<std::string> kSettings[] = {
    {"0=0.9", "1=0.3", "2=0.25", "3=0.01", "4=0.3", "5=0.5", "6=0.004", "7=0.4", "Delay Time=0.75", "9=0.55"},
    {"0=0.7", "1=0.2", "2=0.25", "3=0.3", "4=0.08", "5=0.9", "6=0.1", "LFO Depth=0.06"},
    {"0=1", "1=0.6", "2=0.5", "3=0.5", "4=0.3", "LFO depth=0.7"},
    {"0=0.5", "1=0.4", "2=0.1", "3=0.2", "LFO depth=1"},
};

// Where a new VST3 or CLAP instance starts: the effect's first factory
// preset with Mix at 0.5, 0 for the parameters it does not name.
std::vector<float> startingValues(const std::string& effect, size_t count) {
    // Zeros for every parameter the preset does not name.
    std::vector<float> values(count, 0.0f);
    // Only the first preset listed for the effect counts; the loop breaks after it.
    for (const FactoryPreset& preset : kFactoryPresets) {
        if (preset.effect != effect) continue;
        // at() throws for an index beyond the count, which fails the test instead of writing out
        // of range.
        for (int32_t i = 0; i < preset.count; ++i) values.at(size_t(preset.values[i].index)) = preset.values[i].value;
        break;
    }
    // Mix is set last, so 0.5 holds whatever the preset gives it.
    values.at(0) = 0.5f;
    return values;
}

// args is taken by value, so the caller's list is left unchanged; each setting gets its own
// --param.
std::vector<std::string> withParams(std::vector<std::string> args, const std::vector<std::string>& params) {
    for (const auto& p : params) {
        args.push_back("--param");
        args.push_back(p);
    }
    return args;
}

// "" when both files hold the same channels and frames, sample for sample.
std::string differences(const Sound& a, const Sound& b) {
    // The shapes are compared first, so mismatches never reads past the end of either sound.
    if (a.channels != b.channels || a.frames() != b.frames())
        return "shapes differ: " + std::to_string(a.channels) + "x" + std::to_string(a.frames()) + " and " +
               std::to_string(b.channels) + "x" + std::to_string(b.frames());
    for (int c = 0; c < a.channels; ++c) {
        // b is checked against a; only the first channel that differs is reported.
        const std::string m = mismatches(b, c, [&](size_t f) { return a.at(f, c); });
        if (!m.empty()) return m;
    }
    return "";
}

class Editions : public ::testing::TestWithParam<Edition> {
protected:
    // Renders `args` (after PLUGIN IN OUT) into `out` and returns the sound.
    Sound renderWith(const fs::path& dir, const std::string& pluginPath, const std::string& out,
                     const std::vector<std::string>& extra) {
        // The input and a 0.3 s tail are fixed here; the output name varies, so several renders
        // can sit side by side in one folder.
        std::vector<std::string> args = {"render", pluginPath, "in.wav", out, "--tail", "0.3"};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRun run = runHost(dir, args);
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a
        // value; a failed run then also fails in readSound.
        EXPECT_EQ(run.code, 0) << run.err;
        // An edition must render without printing anything on stderr.
        EXPECT_EQ(run.err, "");
        return readSound(dir / out);
    }
};

// Values set before the first block reach the effect with that block, and
// blocks of any size give the samples the VST 2 library gives.
TEST_P(Editions, RenderLikeTheVst2Library) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(30000, 1, 17));
    // Effects are indexed by position so each one picks up its own settings in kSettings.
    for (size_t e = 0; e < 4; ++e) {
        const std::string name = kEffects[e].name;
        for (const char* block : {"512", "37"}) {
            SCOPED_TRACE(name + ", block " + block);
            const auto args = withParams({"--block", block}, kSettings[e]);
            const Sound reference = renderWith(dir, plugin(name), "vst2.wav", args);
            const Sound edition = renderWith(dir, GetParam().path(name), "edition.wav", args);
            // 0.3 s of tail at 44100 Hz adds 13230 frames.
            ASSERT_EQ(reference.frames(), 30000u + 13230u);
            EXPECT_EQ(differences(reference, edition), "");
        }
    }
}

// Given nothing, an edition renders its starting setting: what the VST 2
// library gives with those values, not what it gives at its own start (0
// everywhere, Mix 0: the dry input).
TEST_P(Editions, ANewInstanceRendersTheStartingSetting) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(20000, 1, 31));
    for (const EffectFacts& effect : kEffects) {
        SCOPED_TRACE(effect.name);
        std::vector<std::string> values;
        const std::vector<float> start = startingValues(effect.name, effect.params.size());
        for (size_t i = 0; i < start.size(); ++i) {
            char setting[48];
            // %.9g gives enough digits to read back the same float, so the VST 2 library receives
            // exactly the starting values.
            std::snprintf(setting, sizeof setting, "%zu=%.9g", i, double(start[i]));
            values.push_back(setting);
        }
        const Sound edition = renderWith(dir, GetParam().path(effect.name), "edition.wav", {});
        const Sound given = renderWith(dir, plugin(effect.name), "given.wav", withParams({}, values));
        // The VST 2 library at its own start, which the edition must not match.
        const Sound dry = renderWith(dir, plugin(effect.name), "dry.wav", {});
        EXPECT_EQ(differences(given, edition), "");
        EXPECT_NE(differences(dry, edition), "");
    }
}

// A state saved once every setting is applied brings a fresh instance to the
// same settings: its render equals the first one, which differs from a
// render at the defaults. Settings given after --state still apply.
TEST_P(Editions, SavedStateRestoresTheSettings) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(20000, 1, 23));
    for (size_t e = 0; e < 4; ++e) {
        const std::string name = kEffects[e].name;
        SCOPED_TRACE(name);
        const std::string path = GetParam().path(name);
        // --save-state writes the state after every --param has been applied.
        const Sound set = renderWith(dir, path, "set.wav", withParams({"--save-state", "set.state"}, kSettings[e]));
        ASSERT_TRUE(fs::exists(dir / "set.state"));
        EXPECT_GT(fs::file_size(dir / "set.state"), 0u);
        // A fresh instance given only the state file.
        const Sound loaded = renderWith(dir, path, "loaded.wav", {"--state", "set.state"});
        EXPECT_EQ(differences(set, loaded), "");
        const Sound defaults = renderWith(dir, path, "defaults.wav", {});
        EXPECT_NE(differences(set, defaults), "");

        // The state, then Mix set over it: as the settings with that Mix.
        std::vector<std::string> mixed = kSettings[e];
        mixed.push_back("0=0.25");
        const Sound direct = renderWith(dir, plugin(name), "direct.wav", withParams({}, mixed));
        // Mix, given by name after --state, has to override the state's Mix, just as the fifth
        // setting does for the VST 2 library.
        const Sound over = renderWith(dir, path, "over.wav", {"--state", "set.state", "--param", "Mix=0.25"});
        EXPECT_EQ(differences(direct, over), "");
    }
}

// Each factory preset gives what its values give when set one by one (the
// VST 2 library as the reference); a preset name is matched exactly.
class Presets : public ::testing::TestWithParam<Edition> {};

TEST_P(Presets, GiveTheOutputOfTheirValues) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(20000, 1, 29));
    for (const FactoryPreset& preset : kFactoryPresets) {
        SCOPED_TRACE(std::string(preset.effect) + " " + preset.name);
        // The reference is the VST 2 library with each of the preset's values set one by one.
        std::vector<std::string> args = {"render", plugin(preset.effect), "in.wav", "values.wav", "--tail", "0.2"};
        for (int32_t i = 0; i < preset.count; ++i) {
            char value[48];
            // Printed as INDEX=VALUE, with %.9g so the float reads back unchanged.
            std::snprintf(value, sizeof value, "%d=%.9g", preset.values[i].index,
                          static_cast<double>(preset.values[i].value));
            args.insert(args.end(), {"--param", value});
        }
        const HostRun byValues = runHost(dir, args);
        ASSERT_EQ(byValues.code, 0) << byValues.err;
        // The preset is chosen by name through the edition under test, which for the VST2 entry is
        // the same library.
        const HostRun byName = runHost(dir, {"render", GetParam().path(preset.effect), "in.wav", "preset.wav",
                                             "--tail", "0.2", "--preset", preset.name});
        ASSERT_EQ(byName.code, 0) << byName.err;
        // The program names the preset it applied in its output.
        EXPECT_NE(byName.out.find("preset " + std::string(preset.name)), std::string::npos) << byName.out;
        EXPECT_EQ(differences(readSound(dir / "values.wav"), readSound(dir / "preset.wav")), "");
    }
}

// Unlike Editions, the preset test also runs the VST 2 libraries themselves, with plugin as the
// path builder.
INSTANTIATE_TEST_SUITE_P(Formats, Presets,
                         ::testing::Values(Edition{"VST2", plugin}, kVst3, kClap),
                         [](const auto& info) { return std::string(info.param.format); });

// `info` names the format and the class, and lists every parameter with the
// plug-in's text at its value: at the defaults (where a new instance starts,
// also given as each parameter's default), and after a state was loaded,
// the values of that state (the controller follows the component).
TEST_P(Editions, InfoShowsTheClassAndItsParameters) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(1000, 1, 3));
    for (const EffectFacts& effect : kEffects) {
        SCOPED_TRACE(effect.name);
        const std::string path = GetParam().path(effect.name);
        // Without a state, info must show the starting values from startingValues.
        const HostRun fresh = runHost(dir, {"info", path});
        ASSERT_EQ(fresh.code, 0) << fresh.err;
        EXPECT_EQ(fresh.err, "");
        EXPECT_NE(fresh.out.find("Format         " + std::string(GetParam().format)), std::string::npos);
        EXPECT_NE(fresh.out.find("  name           \"" + std::string(effect.name) + "\"\n"), std::string::npos)
            << fresh.out;
        // Two bus layouts are accepted: "in" alone, or "in" followed by "audio"; either must show
        // 2 channels and main.
        EXPECT_TRUE(std::regex_search(fresh.out, std::regex(R"(\n  (in|in    audio) .* 2 .*main)"))) << fresh.out;
        EXPECT_TRUE(std::regex_search(fresh.out, std::regex(R"(\n  (out|out    audio) .* 2 .*main)"))) << fresh.out;
        const std::vector<float> start = startingValues(effect.name, effect.params.size());
        for (size_t i = 0; i < effect.params.size(); ++i) {
            char value[32], defaultValue[48];
            // The value with six decimals, as info prints it, and the default as %g followed by a
            // comma.
            std::snprintf(value, sizeof value, "%.6f", double(start[i]));
            std::snprintf(defaultValue, sizeof defaultValue, "default %g,", double(start[i]));
            // The index twice, then the trimmed name, any unit text, a non-empty display text, the
            // value and the default.
            const std::regex line("\n +" + std::to_string(i) + " +" + std::to_string(i) + " +\"" +
                                  regexEscaped(trimmed(effect.params[i])) + "\" +\"[^\"]*\" +\"[^\"]+\" +" +
                                  regexEscaped(value) + " .*" + regexEscaped(defaultValue));
            EXPECT_TRUE(std::regex_search(fresh.out, line)) << "parameter " << i << "\n" << fresh.out;
        }
        EXPECT_FALSE(std::regex_search(fresh.out, std::regex("\n +" + std::to_string(effect.params.size()) + " +" +
                                                             std::to_string(effect.params.size()) + " +\"")));

        // This render only exists to save a state with Mix 0.25 and parameter 1 at 0.75.
        ASSERT_EQ(runHost(dir, {"render", path, "in.wav", "out.wav", "--param", "0=0.25", "--param", "1=0.75",
                                "--save-state", "s.state"}).code, 0);
        const HostRun loaded = runHost(dir, {"info", path, "--state", "s.state"});
        ASSERT_EQ(loaded.code, 0) << loaded.err;
        EXPECT_TRUE(std::regex_search(loaded.out, std::regex("\n +0 +0 +\"Mix\" .* 0\\.250000 "))) << loaded.out;
        EXPECT_TRUE(std::regex_search(loaded.out, std::regex("\n +1 +1 +\".*\" .* 0\\.750000 "))) << loaded.out;
        // Texts follow the values: Mix shows something else than at the start.
        const auto mixText = [](const std::string& out) {
            std::smatch m;
            // Captures the display text, quotes included, which is the second quoted field after
            // "Mix"; it returns "" when there is no such row.
            std::regex_search(out, m, std::regex("\n +0 +0 +\"Mix\" +\"[^\"]*\" +(\"[^\"]*\")"));
            return m.size() > 1 ? m[1].str() : std::string();
        };
        // Mix starts at 0.5 and the state sets 0.25, so the two texts must differ.
        EXPECT_NE(mixText(fresh.out), mixText(loaded.out));
    }
}

// The class or plug-in id `info` prints chooses it; VST3 takes the class
// name too, and the id in any case.
TEST_P(Editions, PluginIdChoosesTheClass) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(2000, 1, 5));
    const std::string path = GetParam().path("Pamblet");
    const HostRun info = runHost(dir, {"info", path});
    ASSERT_EQ(info.code, 0) << info.err;
    std::smatch m;
    // Captures whatever follows "id" on its own line in the info output.
    ASSERT_TRUE(std::regex_search(info.out, m, std::regex("\n  id +(\\S+)\n"))) << info.out;
    std::vector<std::string> ids = {m[1].str()};
    // For VST3, the id in lower case and the class name "pamblet" must also choose the class.
    if (std::string(GetParam().format) == "VST3") {
        std::string lower = m[1].str();
        // The cast to unsigned char keeps tolower defined for bytes above 127.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ids.push_back(lower);
        ids.push_back("pamblet");
    }
    // The class chosen without --plugin-id is the reference every listed id must reproduce.
    const Sound reference = renderWith(dir, path, "default.wav", {"--param", "0=1"});
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const Sound chosen = renderWith(dir, path, "chosen.wav", {"--param", "0=1", "--plugin-id", id});
        EXPECT_EQ(differences(reference, chosen), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Editions, ::testing::Values(kVst3, kClap),
                         [](const auto& info) { return std::string(info.param.format); });

// --- bad input: one line on stderr, a non-zero exit, no crash ---------------

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "@IN": a valid input, "@EMPTY": one without frames, "@TEXT": a text file
    const char* message;            // part of the one-line error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, FailsWithOneLineNamingTheProblem) {
    const fs::path dir = testDir();
    // The files that any bad case may refer to, made anew in each case's folder.
    writeSound(dir / "in.wav", noise(100, 1, 1));
    writeSound(dir / "short.wav", noise(50, 1, 1));
    writeSound(dir / "empty.wav", noise(0, 1, 1));
    std::ofstream(dir / "notes.txt") << "not audio, not a library\n";
    std::ofstream(dir / "notes.clap") << "not a library\n";
    // 32 copies of one byte, a state that the Corvane editions are expected to refuse.
    std::ofstream(dir / "garbage.state", std::ios::binary) << std::string(32, '\x5A');
    // A bundle with no module, and one whose module is not a VST3 module.
    fs::create_directories(dir / "Empty.vst3/Contents/" MODULE_FOLDER);
    fs::create_directories(dir / "NoFactory.vst3/Contents/" MODULE_FOLDER);
    // A library without the expected entry serves both as a bundle's module and as a .clap file.
    fs::copy_file(fake("no_entry"), dir / "NoFactory.vst3/Contents/" MODULE_FOLDER "/NoFactory.so");
    fs::copy_file(fake("no_entry"), dir / "noentry.clap");
    std::vector<std::string> args = GetParam().args;
    // Placeholders become the names of the fixtures written above.
    for (auto& a : args) {
        if (a == "@IN") a = "in.wav";
        if (a == "@EMPTY") a = "empty.wav";
        if (a == "@TEXT") a = "notes.txt";
    }
    const HostRun run = runHost(dir, args);
    EXPECT_NE(run.code, 0);
    // Codes of 128 and above mean the program was killed by a signal rather than exiting.
    EXPECT_LT(run.code, 128) << "killed by a signal";
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    // The first newline must be the last character, so stderr holds exactly one line ending in a
    // newline.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // rfind from position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(run.err.rfind("vsthost: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// Each case gives the arguments and a piece of the one-line error. HugeIndex uses an index too
// large to parse, which gets a different message from an index outside the parameter range.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"MissingPlugin", {"info", "no-such-plugin.so"}, "cannot load 'no-such-plugin.so'"},
        BadCase{"PluginNotALibrary", {"info", "@TEXT"}, "cannot load 'notes.txt'"},
        BadCase{"NoEntrySymbol", {"info", fake("no_entry")}, "exports neither VSTPluginMain nor main"},
        BadCase{"MainReturnsZero", {"info", fake("null_main")}, "main returned no effect"},
        BadCase{"WrongMagic", {"info", fake("bad_magic")}, "wrong magic 0x56737451 'VstQ'"},
        BadCase{"MissingInput", {"render", plugin("Pamblet"), "missing.wav", "out.wav"}, "cannot read 'missing.wav'"},
        BadCase{"InputNotAudio", {"render", plugin("Pamblet"), "@TEXT", "out.wav"}, "cannot read 'notes.txt'"},
        BadCase{"OutputFolderMissing", {"render", plugin("Pamblet"), "@IN", "no/such/dir/out.wav"}, "cannot write"},
        BadCase{"IndexBeyondParams", {"render", plugin("Pamblet"), "@IN", "out.wav", "--param", "5=0.5"},
                "parameter index 5 is outside 0..4"},
        BadCase{"NegativeIndex", {"render", plugin("Murkwell"), "@IN", "out.wav", "--param", "-1=0.5"},
                "parameter index -1 is outside 0..9"},
        BadCase{"HugeIndex", {"plot", plugin("Murkwell"), "-o", "x.png", "--param", "99999999999=0.5"},
                "is not a parameter index"},
        BadCase{"ValueNotANumber", {"render", plugin("Pamblet"), "@IN", "out.wav", "--param", "1=abc"},
                "'abc' is not a number"},
        BadCase{"ValueMissing", {"bench", plugin("Pamblet"), "--param", "1="}, "'' is not a number"},
        BadCase{"ValueNotFinite", {"render", plugin("Pamblet"), "@IN", "out.wav", "--param", "1=nan"}, "is not a number"},
        BadCase{"ValueAboveOne", {"render", plugin("Pamblet"), "@IN", "out.wav", "--param", "1=1.5"}, "outside 0..1"},
        BadCase{"NoEquals", {"render", plugin("Pamblet"), "@IN", "out.wav", "--param", "1"}, "expected INDEX=VALUE"},
        BadCase{"UnknownName", {"render", plugin("Pamblet"), "@IN", "out.wav", "--param", "Wobble=0.5"},
                "no parameter named 'Wobble'"},
        BadCase{"ProgramBeyondBank", {"render", plugin("Corvane"), "@IN", "out.wav", "--program", "5"},
                "program 5 is outside 0..4"},
        BadCase{"UnknownOption", {"render", plugin("Pamblet"), "@IN", "out.wav", "--frobnicate"}, "--frobnicate"},
        BadCase{"UnknownCommand", {"transmogrify"}, "unknown command 'transmogrify'"},
        BadCase{"NoCommand", {}, "subcommand"},
        BadCase{"ZeroBlock", {"render", plugin("Pamblet"), "@IN", "out.wav", "--block", "0"}, "--block"},
        BadCase{"UnknownMode", {"render", plugin("Pamblet"), "@IN", "out.wav", "--mode", "sideways"}, "sideways"},
        BadCase{"NoReplacingEntry", {"render", fake("probe"), "@IN", "out.wav"}, "does not offer replacing"},
        BadCase{"CompareLengths", {"compare", "in.wav", "short.wav"}, "'in.wav' has 100 frames, 'short.wav' 50"},
        BadCase{"PlotFolderMissing", {"plot", plugin("Pamblet"), "-o", "no/such/dir/x.png"},
                "cannot write 'no/such/dir/x.png'"},
        BadCase{"SpectrogramMissingInput", {"spectrogram", plugin("Pamblet"), "missing.wav", "-o", "x.png"},
                "cannot read 'missing.wav'"},
        BadCase{"SpectrogramInputNotAudio", {"spectrogram", plugin("Pamblet"), "@TEXT", "-o", "x.png"},
                "cannot read 'notes.txt'"},
        BadCase{"SpectrogramEmptyInput", {"spectrogram", plugin("Pamblet"), "@EMPTY", "-o", "x.png"},
                "'empty.wav' holds no audio"},
        BadCase{"SpectrogramNoOutput", {"spectrogram", plugin("Pamblet"), "@IN"}, "--output is required"},
        BadCase{"SpectrogramFolderMissing", {"spectrogram", plugin("Pamblet"), "@IN", "-o", "no/such/dir/x.png"},
                "cannot write 'no/such/dir/x.png'"},
        BadCase{"SpectrogramMissingPlugin", {"spectrogram", "no-such-plugin.so", "@IN", "-o", "x.png"},
                "cannot load 'no-such-plugin.so'"},
        BadCase{"SpectrogramIndexBeyondParams",
                {"spectrogram", plugin("Tessary"), "@IN", "-o", "x.png", "--param", "6=0.5"},
                "parameter index 6 is outside 0..5"},
        BadCase{"SpectrogramNegativeTail", {"spectrogram", plugin("Pamblet"), "@IN", "-o", "x.png", "--tail", "-1"},
                "--tail"},
        BadCase{"SpectrogramTwoInputs", {"spectrogram", plugin("Pamblet"), "@IN", "in.wav", "-o", "x.png"},
                "in.wav"},
        // VST3 and CLAP files, their classes, presets and states.
        BadCase{"Vst3BundleWithoutModule", {"info", "Empty.vst3"},
                "'Empty.vst3' holds no module for this platform (Contents/" MODULE_FOLDER "/Empty.so)"},
        BadCase{"Vst3BundleMissing", {"info", "Missing.vst3"}, "cannot load 'Missing.vst3'"},
        BadCase{"Vst3ModuleWithoutFactory", {"info", "NoFactory.vst3/"}, "its module exports no GetPluginFactory"},
        BadCase{"ClapWithoutEntry", {"info", "noentry.clap"}, "'noentry.clap' is not a CLAP plug-in: it exports no clap_entry"},
        BadCase{"ClapNotALibrary", {"render", "notes.clap", "@IN", "out.wav"}, "cannot load 'notes.clap'"},
        BadCase{"Vst3UnknownClass", {"render", vst3("Murkwell"), "@IN", "out.wav", "--plugin-id", "Murkwel"},
                "has no class 'Murkwel' (classes: "},
        BadCase{"ClapUnknownPlugin", {"info", clap("Tessary"), "--plugin-id", "org.vst-effects.murkwell"},
                "has no plug-in 'org.vst-effects.murkwell' (plug-ins: org.vst-effects.tessary)"},
        BadCase{"Vst2PluginId", {"info", plugin("Tessary"), "--plugin-id", "x"}, "is a VST 2 library"},
        BadCase{"Vst3RefusedState", {"render", vst3("Corvane"), "@IN", "out.wav", "--state", "garbage.state"},
                "--state 'garbage.state': the plug-in refused the state"},
        BadCase{"ClapRefusedState", {"render", clap("Corvane"), "@IN", "out.wav", "--state", "garbage.state"},
                "--state 'garbage.state': the plug-in refused the state"},
        BadCase{"StateFileMissing", {"render", clap("Corvane"), "@IN", "out.wav", "--state", "none.state"},
                "cannot read the state file 'none.state'"},
        BadCase{"Vst2HasNoState", {"render", plugin("Corvane"), "@IN", "out.wav", "--save-state", "x.state"},
                "is a VST 2 plug-in: saving and loading a state needs a VST3 or CLAP plug-in"},
        BadCase{"StateFolderMissing", {"render", vst3("Corvane"), "@IN", "out.wav", "--save-state", "no/dir/x.state"},
                "cannot write the state file 'no/dir/x.state'"},
        BadCase{"Vst2UnknownPreset", {"render", plugin("Murkwell"), "@IN", "out.wav", "--preset", "chorus"},
                "--preset 'chorus': Murkwell has no such preset (swept-lowpass-echo, envelope-wah)"},
        BadCase{"Vst3UnknownPreset", {"plot", vst3("Pamblet"), "-o", "x.png", "--preset", "Chorus"},
                "--preset 'Chorus': Pamblet has no such preset (chorus, flanger)"},
        BadCase{"ClapUnknownPreset", {"spectrogram", clap("Tessary"), "@IN", "-o", "x.png", "--preset", "x"},
                "--preset 'x': Tessary has no such preset (backwards-loop, octave-up)"},
        BadCase{"EffectWithoutPresets", {"bench", fake("probe"), "--preset", "chorus"},
                "--preset 'chorus': 'fake_probe' has no factory presets"},
        BadCase{"Vst3IndexBeyondParams", {"render", vst3("Pamblet"), "@IN", "out.wav", "--param", "5=0.5"},
                "parameter index 5 is outside 0..4"},
        BadCase{"ClapUnknownName", {"render", clap("Pamblet"), "@IN", "out.wav", "--param", "Wobble=0.5"},
                "no parameter named 'Wobble'"},
        BadCase{"Vst3NoPrograms", {"render", vst3("Pamblet"), "@IN", "out.wav", "--program", "0"},
                "the plug-in has no programs (VST3)"},
        BadCase{"ClapAccumulating", {"render", clap("Pamblet"), "@IN", "out.wav", "--mode", "accumulating"},
                "CLAP plug-ins process in replacing mode only"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- compare ----------------------------------------------------------------

TEST(Compare, CountsDifferingSamplesAndFailsBeyondTheTolerance) {
    const fs::path dir = testDir();
    Sound a = noise(1000, 2, 21);
    // A zero sample lets the two "beside zero" cases test tolerance at a reference of 0.
    a.samples[100] = 0.0f;
    writeSound(dir / "a.wav", a);
    // Each case puts one value into a copy of a. Identical uses sample 0 unchanged; one ulp and
    // 5e-10 beside zero must pass, while 1e-3 and 1e-5 beside zero must fail with exit code 1.
    const struct {
        const char* name;
        size_t index;
        float value;
        int code;
        const char* summary;
    } cases[] = {
        {"identical", 0, a.samples[0], 0, "0 samples differ"},
        {"one ulp", 7, std::nextafter(a.samples[7], 2.0f), 0, "1 samples differ"},
        {"clearly off", 7, a.samples[7] + 1e-3f, 1, "1 samples differ"},
        {"tiny beside zero", 100, 5e-10f, 0, "1 samples differ"},
        {"audible beside zero", 100, 1e-5f, 1, "1 samples differ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sound b = a;
        b.samples[c.index] = c.value;
        writeSound(dir / "b.wav", b);
        const HostRun run = runHost(dir, {"compare", "a.wav", "b.wav"});
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
        // Exit code 0 goes with "within tolerance", and 1 with "DIFFERENT".
        EXPECT_NE(run.out.find(c.code == 0 ? "within tolerance" : "DIFFERENT"), std::string::npos) << run.out;
    }
}

// --- plot, bench, demo ------------------------------------------------------

TEST(Plot, WritesAPngOfResponseAndSpectrum) {
    const fs::path dir = testDir();
    const HostRun run = runHost(dir, {"plot", plugin("Pamblet"), "--param", "0=1", "--param", "Delay Time=0.5",
                                  "--seconds", "0.2", "-o", "pamblet.png"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The summary names each setting by parameter name, including one given by index.
    EXPECT_NE(run.out.find("Pamblet: Mix=1, Delay Time=0.5"), std::string::npos) << run.out;
    const std::string png = readText(dir / "pamblet.png");
    ASSERT_GT(png.size(), 1000u);
    // The eight-byte PNG signature.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

bool isPng(const fs::path& path) {
    const std::string png = readText(path);
    // More than 1000 bytes, so the file is more than a bare header.
    return png.size() > 1000 && png.substr(0, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}

// From a file, and from the demo's input when none is given; a picture
// already there is replaced.
TEST(Spectrogram, WritesAPngOfTheInputAndBothOutputs) {
    const fs::path dir = testDir();
    writeSound(dir / "in.wav", noise(44100, 1, 7));
    // A text file in place of the output checks that an existing file is replaced.
    std::ofstream(dir / "old.png") << "an older picture";
    const HostRun fromFile = runHost(dir, {"spectrogram", plugin("Pamblet"), "in.wav", "--param", "0=0.5",
                                           "--param", "Feedback=0.7", "--tail", "0.5", "-o", "old.png"});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err;
    EXPECT_EQ(fromFile.err, "");
    EXPECT_EQ(fromFile.out, "old.png: spectrograms of 'in.wav' and output, Pamblet: Mix=0.5, Feedback=0.7\n");
    EXPECT_TRUE(isPng(dir / "old.png"));

    // With no input file, the demo's input is analysed.
    const HostRun demoInput = runHost(dir, {"spectrogram", plugin("Tessary"), "-o", "tessary.png"});
    ASSERT_EQ(demoInput.code, 0) << demoInput.err;
    EXPECT_EQ(demoInput.out, "tessary.png: spectrograms of the demo input and output, Tessary: defaults\n");
    EXPECT_TRUE(isPng(dir / "tessary.png"));
}

TEST(Bench, ReportsTimePerFrameAndRealTimeFactor) {
    const HostRun run = runHost(testDir(), {"bench", plugin("Corvane"), "--param", "1=0.5", "--seconds", "0.05", "--passes", "3"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Settings appear by parameter name in parentheses, followed by two numbers.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(Corvane \(Distortion=0\.5\): [0-9.]+ ns per frame, [0-9]+x real time)")))
        << run.out;
}

// The demo as the README runs it: no arguments, output in the current folder.
TEST(Demo, RendersEveryEffectAtListenableLevelsWithPlots) {
    const fs::path dir = testDir();
    const HostRun run = runHost(dir, {"demo"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The demo writes into demo-output under the folder it was run from.
    const fs::path out = dir / "demo-output";
    const Sound input = readSound(out / "input.wav");
    ASSERT_GT(input.frames(), 44100u * 3);
    EXPECT_NE(run.out.find("Input spectrogram: demo-output/input-spectrogram.png\n"), std::string::npos) << run.out;
    EXPECT_TRUE(isPng(out / "input-spectrogram.png"));

    // Group 1 is the effect, group 3 the output WAV path, groups 4 and 5 the peaks of the two
    // outputs, and group 8 the spectrogram file name.
    const std::regex row(
        R"((Murkwell|Corvane|Tessary|Pamblet) +(\S+) +(\S+) +([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9.]+) +[0-9]+ ms +(\S+))");
    int rows = 0;
    bool seen[4] = {};
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), row), end; it != end; ++it, ++rows) {
        const std::smatch& m = *it;
        SCOPED_TRACE(m.str());
        // Records every effect that appears in at least one row.
        for (int e = 0; e < 4; ++e) seen[e] = seen[e] || m[1] == kEffects[e].name;
        const double peakLeft = std::stod(m[4]), peakRight = std::stod(m[5]);
        EXPECT_LE(peakLeft, 1.0);
        EXPECT_LE(peakRight, 1.0);
        EXPECT_GT(std::min(peakLeft, peakRight), 0.1) << "too quiet to be worth a listen";
        const fs::path wav = dir / m[3].str();
        const Sound output = readSound(wav);
        EXPECT_EQ(output.channels, 2);
        EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Each output is the input plus a 2 s tail at 44100 Hz.
        EXPECT_EQ(output.frames(), input.frames() + 2 * 44100u);
        EXPECT_TRUE(fs::exists(fs::path(wav).replace_extension(".png")));
        // The table names the spectrogram, which sits beside the WAV file.
        EXPECT_EQ(m[8].str(), wav.stem().string() + "-spectrogram.png");
        EXPECT_TRUE(isPng(wav.parent_path() / m[8].str()));
    }
    // At least eight rows, with each of the four effects among them.
    EXPECT_GE(rows, 8) << run.out;
    for (int e = 0; e < 4; ++e) EXPECT_TRUE(seen[e]) << kEffects[e].name;
}

}  // namespace
