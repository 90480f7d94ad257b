/*
 * Plugin entry point: builds a Pamblet effect bound to the calling host.
 */
#include "binding/plugin_main.h"
#include "pamblet.h"

PLUGIN_MAIN_DECLARATION;
AEffect* pluginMain(HostCallback host) {
    return createEffect<Pamblet>(host, pluginUniqueId(Pamblet::kOwnUniqueId));
}
