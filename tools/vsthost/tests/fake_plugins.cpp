// Small stand-in plug-in libraries for the host's tests, one per build
// variant: a library without entry point, an entry that creates nothing, a
// record with the wrong magic, and a probe that reports what the host
// answers and how it was driven.
#include <cstdio>
#include <cstring>
#include <new>

#include "binding/effect_record.h"

// Exported with C linkage and default visibility, so the host can find the entry by its plain name
// even when the library hides its other symbols.
#define EXPORTED extern "C" __attribute__((visibility("default")))

#if defined(FAKE_NO_ENTRY)

// Exports only this unrelated symbol, so a loader looking for VSTPluginMain or main finds neither;
// the integration test expects "exports neither VSTPluginMain nor main".
EXPORTED int somethingElse() { return 42; }

#elif defined(FAKE_NULL_MAIN)

// The asm label exports the function under the symbol name "main" while the C++ name stays
// fakeMain.
EXPORTED AEffect* fakeMain(HostCallback) __asm__("main");
// Gives no effect whatever callback it is handed, which the host reports as "main returned no
// effect".
AEffect* fakeMain(HostCallback) { return nullptr; }

#elif defined(FAKE_BAD_MAGIC)

// Static storage keeps the returned pointer valid after the call; only the magic is set, to the
// four characters 'VstQ', and every other field stays zero.
EXPORTED AEffect* VSTPluginMain(HostCallback) {
    static AEffect record{};
    record.magic = fourCharCode('V', 's', 't', 'Q');
    return &record;
}

#elif defined(FAKE_PROBE)

namespace {

// Six parameters whose display texts are the host's answers and what the
// host did to the instance; processing (accumulating only) adds half the
// input to each output.
struct Probe {
    // Placed inside the Probe so that one allocation owns both, and `object` points back here for
    // the callbacks.
    AEffect record{};
    HostCallback host = nullptr;
    // opens counts effOpen; resumes and suspends count effMainsChanged with a non-zero and a zero
    // value.
    int opens = 0, resumes = 0, suspends = 0;
    float sampleRate = 0.0f;
    VstIntPtr blockSize = 0;
    // Written by setParameter and read by getParameter; the display texts never use them.
    float values[6] = {};
};

// Valid only for records made by VSTPluginMain, whose object is their Probe.
Probe* probeOf(AEffect* effect) { return static_cast<Probe*>(effect->object); }

VstIntPtr ask(Probe* probe, int32_t opcode, void* ptr = nullptr) {
    return probe->host(&probe->record, opcode, 0, 0, ptr, 0.0f);
}

// Each text asks the host at the moment it is requested. The integration test expects 2400, 44100,
// 512, "vsthost" and 1, then the counts.
void display(Probe* probe, int32_t index, char* text) {
    // Zeroed so that a host writing nothing leaves the text empty.
    char product[128] = {};
    // A writable array, because the canDo request takes a non-const pointer.
    char word[] = "startStopProcess";
    switch (index) {
        case 0: std::sprintf(text, "%ld", static_cast<long>(ask(probe, audioMasterVersion))); break;
        case 1: std::sprintf(text, "%ld", static_cast<long>(ask(probe, audioMasterGetSampleRate))); break;
        case 2: std::sprintf(text, "%ld", static_cast<long>(ask(probe, audioMasterGetBlockSize))); break;
        case 3:
            ask(probe, audioMasterGetProductString, product);
            std::sprintf(text, "%s", product);
            break;
        case 4: std::sprintf(text, "%ld", static_cast<long>(ask(probe, audioMasterCanDo, word))); break;
        case 5:
            std::sprintf(text, "open=%d rate=%g block=%ld resume=%d suspend=%d", probe->opens,
                         static_cast<double>(probe->sampleRate), static_cast<long>(probe->blockSize),
                         probe->resumes, probe->suspends);
            break;
        default: break;
    }
}

VstIntPtr dispatcher(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                     float opt) {
    Probe* probe = probeOf(effect);
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen: ++probe->opens; return 0;
        // Frees the Probe together with its record, so the effect pointer must not be used after
        // this call.
        case effClose: delete probe; return 1;
        case effSetSampleRate: probe->sampleRate = opt; return 0;
        case effSetBlockSize: probe->blockSize = value; return 0;
        // The value picks the counter: non-zero counts a resume, zero a suspend.
        case effMainsChanged: ++(value ? probe->resumes : probe->suspends); return 0;
        case effGetParamName: std::sprintf(text, "probe %d", index); return 0;
        case effGetParamLabel: text[0] = 0; return 0;
        case effGetParamDisplay: display(probe, index, text); return 0;
        case effGetProgramName: std::strcpy(text, "only"); return 0;
        default: return 0;
    }
}

// Adds into the outputs without clearing them first; always two channels.
void process(AEffect*, float** inputs, float** outputs, int32_t frames) {
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) outputs[c][i] += 0.5f * inputs[c][i];
}

void setParameter(AEffect* effect, int32_t index, float value) {
    if (index >= 0 && index < 6) probeOf(effect)->values[index] = value;
}

float getParameter(AEffect* effect, int32_t index) {
    return index >= 0 && index < 6 ? probeOf(effect)->values[index] : 0.0f;
}

}  // namespace

EXPORTED AEffect* VSTPluginMain(HostCallback host) {
    // Asks for the host's version with no effect yet; a host answering 0 gets no effect.
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    // With nothrow, a failed allocation returns null to the host instead of throwing.
    Probe* probe = new (std::nothrow) Probe;
    if (probe == nullptr) return nullptr;
    probe->host = host;
    AEffect& r = probe->record;
    r.magic = kEffectMagic;
    r.dispatcher = dispatcher;
    r.process = process;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.numPrograms = 1;
    r.numParams = 6;
    r.numInputs = 2;
    r.numOutputs = 2;
    // Printed as 0x00000008; without the replacing flag the host refuses replacing mode.
    r.flags = effFlagsCanMono;  // no replacing entry
    r.object = probe;
    r.uniqueID = fourCharCode('P', 'r', 'b', 'e');
    r.version = 7;
    return &r;
}

#else
#error "choose a FAKE_ variant"
#endif
