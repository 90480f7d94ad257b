// The library's entries for one effect (FORMAT_EFFECT): the factory, and the
// load and unload calls hosts make around it (ModuleEntry and ModuleExit on
// Linux, InitDll and ExitDll on Windows), which have nothing to do here.
//
// The entries take no arguments but ModuleEntry's, so the C calling
// convention and __stdcall are the same call for them: the Windows exports
// are the plain C names the hosts look up.
#include "formats/vst3/vst3_plugin.h"

#if defined(_WIN32)
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VST3_EXPORT v3_plugin_factory** GetPluginFactory() { return vst3::Factory<FORMAT_EFFECT>::instance(); }

#if defined(_WIN32)
VST3_EXPORT bool InitDll() { return true; }
VST3_EXPORT bool ExitDll() { return true; }
#else
VST3_EXPORT bool ModuleEntry(void*) { return true; }
VST3_EXPORT bool ModuleExit() { return true; }
#endif
