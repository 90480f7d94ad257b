/*
 * Plugin entry point: creates a Tessary effect for the host, passing Tessary's own unique id
 * through pluginUniqueId.
 */
#include "binding/plugin_main.h"
#include "tessary.h"

PLUGIN_MAIN_DECLARATION;
AEffect* pluginMain(HostCallback host) {
    return createEffect<Tessary>(host, pluginUniqueId(Tessary::kOwnUniqueId));
}
