// The library's one export: the CLAP entry of the effect this library is
// built for (FORMAT_EFFECT, set by the build). entry.h declares it exported.
#include "formats/clap/clap_plugin.h"

extern "C" {
const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    ClapPlugin<FORMAT_EFFECT>::entryInit,
    ClapPlugin<FORMAT_EFFECT>::entryDeinit,
    ClapPlugin<FORMAT_EFFECT>::entryFactory,
};
}
