// BasicEffect: the base of every effect object. It owns the effect record,
// turns dispatcher opcodes 0 to 24 into virtual operations, offers setters for
// the record's counts, identifier and flags, wraps host requests 0 to 4 and
// turns numbers into the short display texts hosts show.
#pragma once

#include <atomic>
#include <cstdint>

#include "effect_record.h"

class BasicEffect {
public:
    BasicEffect(HostCallback hostCallback, int32_t numPrograms, int32_t numParams);
    virtual ~BasicEffect();

    BasicEffect(const BasicEffect&) = delete;
    BasicEffect& operator=(const BasicEffect&) = delete;

    // The virtual operations, in the order the interface layer declares them.
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    virtual void setParameterAutomated(int32_t index, float value);
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
    virtual VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                 float opt);
    virtual void open();
    virtual void close();
    virtual int32_t getProgram();
    virtual void setProgram(int32_t program);
    virtual void setProgramName(char* text);
    virtual void getProgramName(char* text);
    virtual void getParameterLabel(int32_t index, char* text);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual float getVu();
    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual void suspend();
    virtual void resume();
    virtual void setUniqueID(int32_t id);
    virtual void setNumInputs(int32_t count);
    virtual void setNumOutputs(int32_t count);
    virtual void hasVu(bool state);
    virtual void hasClip(bool state);
    virtual void canMono(bool state);
    virtual void canProcessReplacing(bool state);
    virtual void programsAreChunks(bool state);
    virtual void setRealtimeQualities(int32_t count);
    virtual void setOfflineQualities(int32_t count);
    virtual void setInitialDelay(int32_t samples);
    virtual float getSampleRate();
    virtual int32_t getBlockSize();
    virtual int32_t getMasterVersion();
    virtual int32_t getCurrentUniqueId();
    virtual void masterIdle();
    virtual bool isInputConnected(int32_t input);
    virtual bool isOutputConnected(int32_t output);
    virtual void dB2string(float value, char* text);
    virtual void Hz2string(float samples, char* text);
    virtual void ms2string(float samples, char* text);
    virtual void float2string(float value, char* text);
    virtual void long2string(int32_t value, char* text);

    AEffect* record() { return &effectRecord; }

    // Display texts for numbers out of range; both exactly 8 characters.
    static constexpr const char* overflowText = " Huge!  ";
    static constexpr const char* minusInfinityText = "  -oo   ";

protected:
    // Sets or clears one bit of the record's flags.
    void setFlag(int32_t bit, bool state);
    // Calls the host; only valid when hostCallback is present.
    VstIntPtr callHost(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt);

    float sampleRate;
    HostCallback hostCallback;
    int32_t numPrograms;
    int32_t numParams;
    // Written by program changes on the host's UI thread, read by parameter
    // changes that may come from another thread.
    std::atomic<int32_t> currentProgram;
    int32_t blockSize;
    AEffect effectRecord;
};
