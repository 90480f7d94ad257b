/*
 * Plugin entry point that creates a Corvane effect for the calling host.
 */
#include "binding/plugin_main.h"
#include "corvane.h"

PLUGIN_MAIN_DECLARATION;
AEffect* pluginMain(HostCallback host) {
    return createEffect<Corvane>(host, pluginUniqueId(Corvane::kOwnUniqueId));
}
