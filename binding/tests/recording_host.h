// A host callback for tests: it records every call it receives and answers
// from a table (opcode -> answer, 0 for opcodes not in the table). A hook may
// act on a call before the answer is returned, e.g. call back into the effect
// the way a real host does while answering.
//
// The callback is a plain function, so it reaches the recorder through a
// pointer to the one RecordingHost that is alive.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "binding/effect_record.h"

struct HostCall {
    AEffect* effect;
    int32_t opcode;
    int32_t index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

class RecordingHost {
public:
    RecordingHost() { current() = this; }
    ~RecordingHost() { current() = nullptr; }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    std::vector<HostCall> calls;
    std::map<int32_t, VstIntPtr> answers{{audioMasterVersion, 2400}};
    std::function<void(const HostCall&)> hook;

    static VstIntPtr VST_CALL callback(AEffect* effect, int32_t opcode, int32_t index,
                                       VstIntPtr value, void* ptr, float opt) {
        RecordingHost* host = current();
        const HostCall call{effect, opcode, index, value, ptr, opt};
        host->calls.push_back(call);
        if (host->hook) host->hook(call);
        const auto answer = host->answers.find(opcode);
        return answer == host->answers.end() ? 0 : answer->second;
    }

private:
    static RecordingHost*& current() {
        static RecordingHost* host = nullptr;
        return host;
    }
};
