// A plug-in library around TestEffect, to check what a host sees of a library.
#include "binding/plugin_main.h"
#include "test_effect.h"

PLUGIN_MAIN_DECLARATION;
AEffect* pluginMain(HostCallback host) { return createEffect<TestEffect>(host); }
