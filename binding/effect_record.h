// The host-facing effect record (AEffect) of the VST 2 interface, its entry
// point types, and the opcode and flag constants that cross the boundary.
//
// This header is self-contained on purpose: the offline host includes it to
// drive plug-ins from the outside without linking any of the binding.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows every entry point and callback type names the cdecl convention explicitly;
// other targets use their default convention.
#define VST_CALL __cdecl
#else
#define VST_CALL
#endif

// A four-character code: first character in the most significant byte.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    // Each character goes through uint8_t first so one above 127 is not sign-extended into the
    // higher bytes; for example 'A','B','C','D' gives 0x41424344.
    return static_cast<int32_t>((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                                (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}

// Written into every record's magic field by the BasicEffect constructor.
constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');  // 0x56737450
// The uniqueID of each record until setUniqueID replaces it.
constexpr int32_t kNoEffectId = fourCharCode('N', 'o', 'E', 'f');   // 0x4E6F4566
// The value BasicEffect's dispatcher answers to effIdentify.
constexpr int32_t kIdentifyAnswer = fourCharCode('N', 'v', 'E', 'f');  // 0x4E764566

// Pointer-sized integer for the dispatcher's and the host callback's `value`
// argument and result. On 32-bit Windows this is exactly int32; 64-bit hosts
// pass pointers through it, so it must not be narrower than a pointer.
using VstIntPtr = intptr_t;

// Declared ahead because the procedure types below take AEffect pointers before the struct is
// defined.
struct AEffect;

// Opaque structures of the interface: the binding only passes their addresses.
struct VstEvents;
struct VstTimeInfo;
struct VstPinProperties;
struct VstAudioFile;
struct VstOfflineTask;
struct VstVariableIo;
struct VstSpeakerArrangement;
struct VstWindow;
struct VstParameterProperties;

using HostCallback = VstIntPtr(VST_CALL*)(AEffect* effect, int32_t opcode, int32_t index,
                                          VstIntPtr value, void* ptr, float opt);
using DispatcherProc = VstIntPtr(VST_CALL*)(AEffect* effect, int32_t opcode, int32_t index,
                                            VstIntPtr value, void* ptr, float opt);
using ProcessProc = void(VST_CALL*)(AEffect* effect, float** inputs, float** outputs,
                                    int32_t sampleFrames);
using SetParameterProc = void(VST_CALL*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float(VST_CALL*)(AEffect* effect, int32_t index);
using PluginMainProc = AEffect*(VST_CALL*)(HostCallback host);

// The host reads this record directly, so its field order and sizes are pinned by the
// static_asserts below and no field may be added, reordered or resized. The pointer and VstIntPtr
// fields are what make the 64-bit layout differ from the 32-bit one.
struct AEffect {
    // Set to kEffectMagic by the constructor.
    int32_t magic;
    // The procedure fields hold the C entry points, which forward to the BasicEffect found through
    // object.
    DispatcherProc dispatcher;
    ProcessProc process;
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // A bitwise OR of EffectFlags values, changed one bit at a time by setFlag.
    int32_t flags;
    // Pointer-sized, so on 64-bit these need 8-byte alignment, which adds padding after flags.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    // initialDelay, realQualities and offQualities stay 0 until their setters are called.
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    // Set to 1.0 by the constructor.
    float ioRatio;
    // Points back to the owning BasicEffect; the entry points turn it back into one with
    // static_cast.
    void* object;
    // The constructor only zeroes this field.
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    // Fills the record to its fixed size: 84 plus 60 gives 144 on 32-bit; on 64-bit 128 plus 60
    // gives 188, rounded up to 192 by 8-byte alignment.
    char future[60];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
// 32-bit x86: the interface's own layout, 144 bytes.
static_assert(offsetof(AEffect, magic) == 0, "record layout");
// Every field here is 4 bytes, so offsets rise in steps of 4.
static_assert(offsetof(AEffect, dispatcher) == 4, "record layout");
static_assert(offsetof(AEffect, process) == 8, "record layout");
static_assert(offsetof(AEffect, setParameter) == 12, "record layout");
static_assert(offsetof(AEffect, getParameter) == 16, "record layout");
static_assert(offsetof(AEffect, numPrograms) == 20, "record layout");
static_assert(offsetof(AEffect, numParams) == 24, "record layout");
static_assert(offsetof(AEffect, numInputs) == 28, "record layout");
static_assert(offsetof(AEffect, numOutputs) == 32, "record layout");
static_assert(offsetof(AEffect, flags) == 36, "record layout");
static_assert(offsetof(AEffect, resvd1) == 40, "record layout");
static_assert(offsetof(AEffect, resvd2) == 44, "record layout");
static_assert(offsetof(AEffect, initialDelay) == 48, "record layout");
static_assert(offsetof(AEffect, realQualities) == 52, "record layout");
static_assert(offsetof(AEffect, offQualities) == 56, "record layout");
static_assert(offsetof(AEffect, ioRatio) == 60, "record layout");
static_assert(offsetof(AEffect, object) == 64, "record layout");
static_assert(offsetof(AEffect, user) == 68, "record layout");
static_assert(offsetof(AEffect, uniqueID) == 72, "record layout");
static_assert(offsetof(AEffect, version) == 76, "record layout");
static_assert(offsetof(AEffect, processReplacing) == 80, "record layout");
static_assert(offsetof(AEffect, future) == 84, "record layout");
// The size check also catches any padding the compiler might insert.
static_assert(sizeof(AEffect) == 144, "record layout");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// 64-bit hosts: same field order, natural alignment.
static_assert(offsetof(AEffect, magic) == 0, "record layout");
// Pointers take 8 bytes, so the magic slot and the four procedure pointers end at 40.
static_assert(offsetof(AEffect, dispatcher) == 8, "record layout");
static_assert(offsetof(AEffect, process) == 16, "record layout");
static_assert(offsetof(AEffect, setParameter) == 24, "record layout");
static_assert(offsetof(AEffect, getParameter) == 32, "record layout");
static_assert(offsetof(AEffect, numPrograms) == 40, "record layout");
static_assert(offsetof(AEffect, numParams) == 44, "record layout");
static_assert(offsetof(AEffect, numInputs) == 48, "record layout");
static_assert(offsetof(AEffect, numOutputs) == 52, "record layout");
static_assert(offsetof(AEffect, flags) == 56, "record layout");
// flags ends at 60 and resvd1 needs 8-byte alignment, which leaves 4 bytes of padding.
static_assert(offsetof(AEffect, resvd1) == 64, "record layout");
static_assert(offsetof(AEffect, resvd2) == 72, "record layout");
static_assert(offsetof(AEffect, initialDelay) == 80, "record layout");
static_assert(offsetof(AEffect, realQualities) == 84, "record layout");
static_assert(offsetof(AEffect, offQualities) == 88, "record layout");
// ioRatio ends at 96, already aligned for object, so no padding is needed here.
static_assert(offsetof(AEffect, ioRatio) == 92, "record layout");
static_assert(offsetof(AEffect, object) == 96, "record layout");
static_assert(offsetof(AEffect, user) == 104, "record layout");
// user ends at 112; uniqueID and version fill 8 bytes, so processReplacing lands aligned at 120.
static_assert(offsetof(AEffect, uniqueID) == 112, "record layout");
static_assert(offsetof(AEffect, version) == 116, "record layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "record layout");
static_assert(offsetof(AEffect, future) == 128, "record layout");
static_assert(sizeof(AEffect) == 192, "record layout");
#else
#error "unsupported pointer width"
#endif

// Capability bits of AEffect::flags.
enum EffectFlags : int32_t {
    // Each value is a single bit so the flags can be combined; no constant here uses 64 or 128.
    effFlagsHasEditor = 1,
    effFlagsHasClip = 2,
    effFlagsHasVu = 4,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    // getPlugCategory tests this bit to answer kPlugCategSynth.
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsExtIsAsync = 1024,
    effFlagsExtHasBuffer = 2048,
};

// Commands the host sends through the record's dispatcher.
enum EffectOpcodes : int32_t {
    // BasicEffect's dispatcher handles 0 to 12 and 22 to 24; the editor opcodes 13 to 21 reach its
    // default case and answer 0.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    // From here on, ExtendedEffect's dispatcher maps each opcode to one operation of its own.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
};

// Requests the plug-in sends through the host callback.
enum HostOpcodes : int32_t {
    // BasicEffect wraps 0 to 4; no constant here uses 5.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
};

// Answers of effGetPlugCategory.
enum PlugCategory : int32_t {
    // The default getPlugCategory answers only kPlugCategSynth or kPlugCategUnknown; an override
    // can answer kPlugCategEffect.
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};
