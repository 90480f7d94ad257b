// What a plug-in library's `main` does: ask the host for its version, create
// one effect object, hand back its record. Each library's own main is then
//
//     PLUGIN_MAIN_DECLARATION;
//     AEffect* pluginMain(HostCallback host) { return createEffect<Murkwell>(host); }
//
// The C++ function cannot be called ::main (it returns a pointer), so it is
// named pluginMain and exported under the symbol `main`: by an assembler label
// on ELF targets and by the module-definition file on Windows.
#pragma once

#include <new>

#include "effect_record.h"

template <class Effect, class... Arguments>
AEffect* createEffect(HostCallback host, Arguments... arguments) {
    // Without a callback there is nobody to answer the version request.
    if (host == nullptr) return nullptr;
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    Effect* effect = new (std::nothrow) Effect(host, arguments...);
    if (effect == nullptr) return nullptr;
    return effect->record();
}

#if defined(_WIN32)
#define PLUGIN_MAIN_DECLARATION \
    extern "C" AEffect* VST_CALL pluginMain(HostCallback host)
#else
#define PLUGIN_MAIN_DECLARATION                                                          \
    extern "C" __attribute__((visibility("default"))) AEffect* pluginMain(HostCallback host) \
        __asm__("main")
#endif
