// ExtendedEffect: the second layer of the host binding. It answers dispatcher
// opcodes 25 to 58 with one overridable operation each, hands every other
// opcode to BasicEffect's table, adds four flag setters and wraps the host's
// second-generation requests (host opcodes 6 to 42).
#pragma once

#include <cstdint>

#include "basic_effect.h"

// Inherits the record and the host-set state from BasicEffect, so every flag setter here edits the
// same record the host reads; the dispatcher override puts this layer's opcodes in front of
// BasicEffect's.
class ExtendedEffect : public BasicEffect {
public:
    // Passes everything to BasicEffect, whose constructor fills the record.
    ExtendedEffect(HostCallback hostCallback, int32_t numPrograms, int32_t numParams);
    ~ExtendedEffect() override;

    // Handles 25 to 58 and passes the rest on; an override that does not call this loses the
    // opcode handling of both layers.
    VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                         float opt) override;

    // The operations of this layer, in the order the interface layer declares them.
    virtual void wantMidi(int32_t filter);
    virtual VstTimeInfo* getTimeInfo(int32_t filter);
    virtual int32_t tempoAt(int32_t position);
    virtual int32_t processEvents(VstEvents* events);
    virtual int32_t getNumAutomatableParameters();
    virtual int32_t getParameterQuantization();
    virtual bool canParameterBeAutomated(int32_t index);
    virtual bool string2parameter(int32_t index, char* text);
    virtual float getIndexedValue(int32_t first, int32_t second);
    virtual int32_t getNumCategories();
    // Called with the category from the dispatcher's value argument and the program number from
    // index.
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
    virtual bool copyProgram(int32_t destination);
    virtual bool ioChanged();
    virtual bool needIdle();
    virtual bool sizeWindow(int32_t width, int32_t height);
    virtual float updateSampleRate();
    virtual int32_t updateBlockSize();
    virtual int32_t getInputLatency();
    virtual int32_t getOutputLatency();
    virtual AEffect* getPreviousPlug(int32_t input);
    virtual AEffect* getNextPlug(int32_t output);
    // index is the pin, and state is true when the dispatcher's value is nonzero.
    virtual void inputConnected(int32_t index, bool state);
    virtual void outputConnected(int32_t index, bool state);
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);
    // The default answer comes from the synth flag that isSynth sets.
    virtual int32_t getPlugCategory();
    virtual int32_t willReplaceOrAccumulate();
    virtual int32_t getCurrentProcessLevel();
    virtual int32_t getAutomationState();
    virtual void extIsAsync(bool state);
    virtual void extHasBuffer(bool state);
    virtual int32_t reportCurrentPosition();
    virtual float* reportDestinationBuffer();
    virtual bool offlineRead(VstOfflineTask* task, int32_t option, bool readSource);
    virtual bool offlineWrite(VstOfflineTask* task, int32_t option);
    virtual bool offlineStart(VstAudioFile* files, int32_t count, int32_t newCount);
    virtual int32_t offlineGetCurrentPass();
    virtual int32_t offlineGetCurrentMetaPass();
    // start is true when the dispatcher's index is nonzero.
    virtual bool offlineNotify(VstAudioFile* files, int32_t count, bool start);
    virtual bool offlinePrepare(VstOfflineTask* tasks, int32_t count);
    virtual bool offlineRun(VstOfflineTask* tasks, int32_t count);
    virtual int32_t offlinePassCount();
    virtual int32_t offlineMetaPassCount();
    virtual void setOutputSampleRate(float rate);
    virtual bool getSpeakerArrangement(VstSpeakerArrangement* input,
                                       VstSpeakerArrangement* output);
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual int32_t getHostVendorVersion();
    virtual int32_t hostVendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt);
    virtual int32_t canHostDo(char* text);
    virtual void isSynth(bool state);
    virtual void noSoundInStop(bool state);
    virtual int32_t getHostLanguage();
    virtual void* openWindow(VstWindow* window);
    virtual bool closeWindow(VstWindow* window);
    virtual void* getDirectory();
    virtual bool updateDisplay();
    virtual bool processVariableIo(VstVariableIo* io);
    // input arrives through the dispatcher's value argument, output through ptr.
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input,
                                       VstSpeakerArrangement* output);
    // The dispatcher always answers 1 for this, whatever the override does.
    virtual void setBlockSizeAndSampleRate(int32_t size, float rate);
    virtual bool setBypass(bool onOff);
    virtual bool getEffectName(char* text);
    virtual bool getErrorText(char* text);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32_t getVendorVersion();
    virtual int32_t vendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt);
    virtual int32_t canDo(char* text);
    virtual void* getIcon();
    virtual bool setViewPosition(int32_t x, int32_t y);
    virtual int32_t getTailSize();
    virtual int32_t fxIdle();
    virtual bool getParameterProperties(int32_t index, VstParameterProperties* properties);
    // true makes effKeysRequired answer 0, false makes it answer 1.
    virtual bool keysRequired();
    virtual int32_t getVstVersion();

    // Not overridable: sends a list of events to the host.
    bool sendEventsToHost(VstEvents* events);

    // Capability words, as hosts and effects spell them.
    static constexpr int kHostCapabilityCount = 13;
    // Holds 13 capability strings for hosts.
    static const char* const hostCapabilityWords[kHostCapabilityCount];
    static constexpr int kEffectCapabilityCount = 23;
    // Holds 23 capability strings for effects; the count constants size both arrays, so changing a
    // list means changing its count.
    static const char* const effectCapabilityWords[kEffectCapabilityCount];
};
