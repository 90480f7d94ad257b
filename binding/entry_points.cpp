/*
 * Implements the C entry points stored in each record. Each recovers the BasicEffect from the
 * record's object field and forwards to its virtual operation; the dispatcher entry also destroys
 * the object after effClose.
 */
#include "entry_points.h"

#include "basic_effect.h"

namespace {
// The cast is valid because the BasicEffect constructor stores this in object.
BasicEffect* objectOf(AEffect* effect) { return static_cast<BasicEffect*>(effect->object); }
}  // namespace

extern "C" {

VstIntPtr VST_CALL dispatcherEntry(AEffect* effect, int32_t opcode, int32_t index,
                                   VstIntPtr value, void* ptr, float opt) {
    BasicEffect* object = objectOf(effect);
    VstIntPtr result = object->dispatcher(opcode, index, value, ptr, opt);
    // dispatcher runs first so close() executes on a live object; after the delete the record is
    // gone too and the answer is always 1.
    if (opcode == effClose) {
        // The record lives inside the object: it goes with it.
        delete object;
        return 1;
    }
    return result;
}

void VST_CALL processEntry(AEffect* effect, float** inputs, float** outputs,
                           int32_t sampleFrames) {
    objectOf(effect)->process(inputs, outputs, sampleFrames);
}

void VST_CALL setParameterEntry(AEffect* effect, int32_t index, float value) {
    objectOf(effect)->setParameter(index, value);
}

float VST_CALL getParameterEntry(AEffect* effect, int32_t index) {
    return objectOf(effect)->getParameter(index);
}

void VST_CALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                    int32_t sampleFrames) {
    objectOf(effect)->processReplacing(inputs, outputs, sampleFrames);
}

}  // extern "C"
