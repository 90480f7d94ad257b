// TestEffect with every operation that the dispatcher or an entry point can
// reach overridden to note its call and arguments in a shared log, then to
// do what the default does (so every answer stays the binding's default
// unless one of the knobs below says otherwise). The log is static because
// effClose destroys the object that wrote it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_effect.h"

// Four answers do not come from TestEffect. getVu returns vuLevel without calling the base, while
// setChunk, getIcon and keysRequired call the base but return their knob instead. setParameter,
// getParameter, process and processReplacing never call the base.
class ProbeEffect : public TestEffect {
public:
    // An inline static member, so it needs no definition outside the class. It is shared by every
    // instance and is never cleared here: a test must drain it with takeLog or earlier entries
    // stay in front.
    static inline std::vector<std::string> log;

    // Knobs for answers other than the defaults.
    float vuLevel = 0.0f;
    // Returned by keysRequired in place of the base's answer.
    bool keys = false;
    // Returned by setChunk after the base has run.
    int32_t chunkAnswer = 0;
    // Returned by getIcon; the base's result is dropped.
    void* iconAnswer = nullptr;

    // What the last operation that received a pointer got.
    void* lastPtr = nullptr;
    // The process calls keep only the buffer pointers they were given, so tests can compare
    // addresses. No samples are read or written.
    float** lastInputs = nullptr;
    float** lastOutputs = nullptr;
    // kParams slots, starting at zero. Only setParameter writes them, and only for an in-range
    // index.
    float params[kParams] = {};

    // The host callback may be null, as in the tests that check the answers without a host.
    explicit ProbeEffect(HostCallback host) : TestEffect(host) {}
    // Because the log is static, this entry outlives the object and shows when effClose destroyed
    // it.
    ~ProbeEffect() override { note("destroyed"); }

    // The protected fields, for checks after an opcode changed them.
    float sampleRateField() const { return sampleRate; }
    // Reads the protected field directly, without going through any request to the host.
    int32_t blockSizeField() const { return blockSize; }
    // Reads the flags from the record itself, as a host would see them.
    int32_t flags() { return record()->flags; }

    static void note(const std::string& entry) { log.push_back(entry); }
    static std::string num(int n) { return std::to_string(n); }
    static std::string num(long long n) { return std::to_string(n); }
    // Formats with %g: 0.75 gives "0.75" and 44100 gives "44100", but 1234567 gives "1.23457e+06".
    // The 32-byte buffer holds any %g form of a float.
    static std::string num(float f) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
        return text;
    }
    // Logs an address as a signed decimal, so null gives "0"; setSpeakerArrangement uses this to
    // show whether a full-width input address arrived intact.
    static std::string addr(const void* p) { return num(static_cast<long long>(reinterpret_cast<intptr_t>(p))); }

    // Basic layer.
    void setParameter(int32_t index, float value) override {
        // The call is logged before the range check, so even an ignored index shows up in the log.
        note("setParameter(" + num(index) + "," + num(value) + ")");
        // An index such as -1 or kParams is dropped without a write.
        if (index >= 0 && index < kParams) params[index] = value;
    }
    float getParameter(int32_t index) override {
        note("getParameter(" + num(index) + ")");
        // An out-of-range index reads as 0.
        return index >= 0 && index < kParams ? params[index] : 0.0f;
    }
    void process(float** inputs, float** outputs, int32_t frames) override {
        // Only the frame count is logged; the buffer pointers are what tests check.
        note("process(" + num(frames) + ")");
        lastInputs = inputs;
        lastOutputs = outputs;
    }
    void processReplacing(float** inputs, float** outputs, int32_t frames) override {
        note("processReplacing(" + num(frames) + ")");
        lastInputs = inputs;
        lastOutputs = outputs;
    }
    // Each lifecycle override logs first, then runs the base.
    void open() override { note("open"); TestEffect::open(); }
    void close() override { note("close"); TestEffect::close(); }
    int32_t getProgram() override { note("getProgram"); return TestEffect::getProgram(); }
    void setProgram(int32_t program) override {
        note("setProgram(" + num(program) + ")");
        TestEffect::setProgram(program);
    }
    void setProgramName(char* text) override {
        note("setProgramName");
        // Keeps the caller's buffer address before the base writes into it, so tests can check
        // which buffer a request was given.
        lastPtr = text;
        TestEffect::setProgramName(text);
    }
    void getProgramName(char* text) override {
        note("getProgramName");
        lastPtr = text;
        TestEffect::getProgramName(text);
    }
    void getParameterLabel(int32_t index, char* text) override {
        note("getParameterLabel(" + num(index) + ")");
        lastPtr = text;
        TestEffect::getParameterLabel(index, text);
    }
    void getParameterDisplay(int32_t index, char* text) override {
        note("getParameterDisplay(" + num(index) + ")");
        lastPtr = text;
        TestEffect::getParameterDisplay(index, text);
    }
    void getParameterName(int32_t index, char* text) override {
        note("getParameterName(" + num(index) + ")");
        lastPtr = text;
        TestEffect::getParameterName(index, text);
    }
    float getVu() override { note("getVu"); return vuLevel; }
    // lastPtr is the address of the caller's pointer slot, not the chunk data the base may store
    // into it.
    int32_t getChunk(void** data, bool isPreset) override {
        note("getChunk(preset=" + num(isPreset ? 1 : 0) + ")");
        lastPtr = data;
        return TestEffect::getChunk(data, isPreset);
    }
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override {
        note("setChunk(size=" + num(byteSize) + ",preset=" + num(isPreset ? 1 : 0) + ")");
        lastPtr = data;
        // The base's result is discarded; chunkAnswer is returned instead.
        TestEffect::setChunk(data, byteSize, isPreset);
        return chunkAnswer;
    }
    void setSampleRate(float rate) override {
        note("setSampleRate(" + num(rate) + ")");
        TestEffect::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        note("setBlockSize(" + num(size) + ")");
        TestEffect::setBlockSize(size);
    }
    void suspend() override { note("suspend"); TestEffect::suspend(); }
    void resume() override { note("resume"); TestEffect::resume(); }

    // Extended layer.
    int32_t processEvents(VstEvents* events) override {
        note("processEvents");
        // The events pointer is kept as given, so tests can check it arrived unchanged.
        lastPtr = events;
        return TestEffect::processEvents(events);
    }
    bool canParameterBeAutomated(int32_t index) override {
        note("canParameterBeAutomated(" + num(index) + ")");
        return TestEffect::canParameterBeAutomated(index);
    }
    bool string2parameter(int32_t index, char* text) override {
        note("string2parameter(" + num(index) + ")");
        lastPtr = text;
        return TestEffect::string2parameter(index, text);
    }
    int32_t getNumCategories() override {
        note("getNumCategories");
        return TestEffect::getNumCategories();
    }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override {
        note("getProgramNameIndexed(category=" + num(category) + ",index=" + num(index) + ")");
        lastPtr = text;
        return TestEffect::getProgramNameIndexed(category, index, text);
    }
    bool copyProgram(int32_t destination) override {
        note("copyProgram(" + num(destination) + ")");
        return TestEffect::copyProgram(destination);
    }
    void inputConnected(int32_t index, bool state) override {
        note("inputConnected(" + num(index) + "," + num(state ? 1 : 0) + ")");
        TestEffect::inputConnected(index, state);
    }
    void outputConnected(int32_t index, bool state) override {
        note("outputConnected(" + num(index) + "," + num(state ? 1 : 0) + ")");
        TestEffect::outputConnected(index, state);
    }
    bool getInputProperties(int32_t index, VstPinProperties* properties) override {
        note("getInputProperties(" + num(index) + ")");
        lastPtr = properties;
        return TestEffect::getInputProperties(index, properties);
    }
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override {
        note("getOutputProperties(" + num(index) + ")");
        lastPtr = properties;
        return TestEffect::getOutputProperties(index, properties);
    }
    int32_t getPlugCategory() override {
        note("getPlugCategory");
        return TestEffect::getPlugCategory();
    }
    int32_t reportCurrentPosition() override {
        note("reportCurrentPosition");
        return TestEffect::reportCurrentPosition();
    }
    float* reportDestinationBuffer() override {
        note("reportDestinationBuffer");
        return TestEffect::reportDestinationBuffer();
    }
    bool offlineNotify(VstAudioFile* files, int32_t count, bool start) override {
        note("offlineNotify(count=" + num(count) + ",start=" + num(start ? 1 : 0) + ")");
        lastPtr = files;
        return TestEffect::offlineNotify(files, count, start);
    }
    bool offlinePrepare(VstOfflineTask* tasks, int32_t count) override {
        note("offlinePrepare(" + num(count) + ")");
        lastPtr = tasks;
        return TestEffect::offlinePrepare(tasks, count);
    }
    bool offlineRun(VstOfflineTask* tasks, int32_t count) override {
        note("offlineRun(" + num(count) + ")");
        lastPtr = tasks;
        return TestEffect::offlineRun(tasks, count);
    }
    bool processVariableIo(VstVariableIo* io) override {
        note("processVariableIo");
        lastPtr = io;
        return TestEffect::processVariableIo(io);
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* input,
                               VstSpeakerArrangement* output) override {
        // The input is logged as a number, since it may be a value that is never dereferenced; the
        // output goes to lastPtr.
        note("setSpeakerArrangement(input=" + addr(input) + ")");
        lastPtr = output;
        return TestEffect::setSpeakerArrangement(input, output);
    }
    void setBlockSizeAndSampleRate(int32_t size, float rate) override {
        note("setBlockSizeAndSampleRate(" + num(size) + "," + num(rate) + ")");
        TestEffect::setBlockSizeAndSampleRate(size, rate);
    }
    bool setBypass(bool onOff) override {
        note("setBypass(" + num(onOff ? 1 : 0) + ")");
        return TestEffect::setBypass(onOff);
    }
    bool getEffectName(char* text) override {
        note("getEffectName");
        lastPtr = text;
        return TestEffect::getEffectName(text);
    }
    bool getErrorText(char* text) override {
        note("getErrorText");
        lastPtr = text;
        return TestEffect::getErrorText(text);
    }
    bool getVendorString(char* text) override {
        note("getVendorString");
        lastPtr = text;
        return TestEffect::getVendorString(text);
    }
    bool getProductString(char* text) override {
        note("getProductString");
        lastPtr = text;
        return TestEffect::getProductString(text);
    }
    int32_t getVendorVersion() override {
        note("getVendorVersion");
        return TestEffect::getVendorVersion();
    }
    int32_t vendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt) override {
        // Value is logged at long long width, so a far value shows in full.
        note("vendorSpecific(" + num(index) + "," + num(static_cast<long long>(value)) + "," +
             num(opt) + ")");
        lastPtr = ptr;
        return TestEffect::vendorSpecific(index, value, ptr, opt);
    }
    int32_t canDo(char* text) override {
        note("canDo");
        lastPtr = text;
        return TestEffect::canDo(text);
    }
    void* getIcon() override {
        note("getIcon");
        // The base still runs, but its result is replaced by iconAnswer.
        TestEffect::getIcon();
        return iconAnswer;
    }
    bool setViewPosition(int32_t x, int32_t y) override {
        note("setViewPosition(" + num(x) + "," + num(y) + ")");
        return TestEffect::setViewPosition(x, y);
    }
    int32_t getTailSize() override { note("getTailSize"); return TestEffect::getTailSize(); }
    int32_t fxIdle() override { note("fxIdle"); return TestEffect::fxIdle(); }
    bool getParameterProperties(int32_t index, VstParameterProperties* properties) override {
        note("getParameterProperties(" + num(index) + ")");
        lastPtr = properties;
        return TestEffect::getParameterProperties(index, properties);
    }
    bool keysRequired() override {
        note("keysRequired");
        // As with getIcon, the base runs and its answer is replaced, here by keys.
        TestEffect::keysRequired();
        return keys;
    }
    int32_t getVstVersion() override { note("getVstVersion"); return TestEffect::getVstVersion(); }
};

// The effect object behind a record.
template <class Effect = ProbeEffect>
Effect* objectOf(AEffect* record) {
    // The cast goes through BasicEffect, so it is correct only when the record's object really is
    // an Effect behind a BasicEffect; nothing here checks that.
    return static_cast<Effect*>(static_cast<BasicEffect*>(record->object));
}

// The log entries joined by ";", then the log emptied.
inline std::string takeLog() {
    // For example, the entries "open" and "setProgram(2)" give "open;setProgram(2)", and an empty
    // log gives an empty string.
    std::string joined;
    for (const std::string& entry : ProbeEffect::log) {
        if (!joined.empty()) joined += ";";
        joined += entry;
    }
    // Emptied so the next takeLog sees only entries made after this one.
    ProbeEffect::log.clear();
    return joined;
}
