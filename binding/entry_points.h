// The five C entry points stored in every effect record. Each finds its
// effect object through the record's `object` field, so any number of
// instances work side by side.
#pragma once

#include "effect_record.h"

extern "C" {
VstIntPtr VST_CALL dispatcherEntry(AEffect* effect, int32_t opcode, int32_t index,
                                   VstIntPtr value, void* ptr, float opt);
void VST_CALL processEntry(AEffect* effect, float** inputs, float** outputs,
                           int32_t sampleFrames);
void VST_CALL setParameterEntry(AEffect* effect, int32_t index, float value);
float VST_CALL getParameterEntry(AEffect* effect, int32_t index);
void VST_CALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                    int32_t sampleFrames);
}
