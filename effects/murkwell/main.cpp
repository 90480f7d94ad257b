/*
 * Plugin entry point: returns to the host the effect createEffect builds for Murkwell.
 */
#include "binding/plugin_main.h"
#include "murkwell.h"

PLUGIN_MAIN_DECLARATION;
AEffect* pluginMain(HostCallback host) {
    return createEffect<Murkwell>(host, pluginUniqueId(Murkwell::kOwnUniqueId));
}
