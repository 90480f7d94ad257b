/*
 * Picks a plug-in backend from the ending of a path, wraps the platform's shared-library loader,
 * and checks the values the commands hand to every Plugin before a backend sees them. openPlugin
 * asks formatOfPath for the format and builds the matching backend. SharedLibrary turns each
 * loader failure into a one-line HostError naming the path as the user gave it. Plugin's public
 * setParameter and setProgram check their ranges and only then call the backend's protected hooks.
 * The text helpers at the end flatten, trim, escape and compare names, and parse INDEX=VALUE
 * settings against a plug-in's parameters.
 */
#include "plugin_host.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif
#include <filesystem>

#include "clap_plugin.h"
#include "vst2_plugin.h"
#include "vst3_plugin.h"

// The function-local static is created on the first call, so every backend and command reads and
// changes one shared set of settings.
HostSettings& hostSettings() {
    static HostSettings settings;
    return settings;
}

// The return after the switch covers a value outside the three enumerators, which the switch
// itself does not handle.
const char* formatName(PluginFormat format) {
    switch (format) {
        case PluginFormat::vst2: return "VST 2";
        case PluginFormat::vst3: return "VST3";
        case PluginFormat::clap: return "CLAP";
    }
    return "?";
}

// Matching ignores case and trailing separators: "Foo.VST3/" is VST3 and "x.Clap" is CLAP. Any
// other ending, including none, falls back to VST 2.
PluginFormat formatOfPath(const std::string& path) {
    std::string name = path;
    // A bundle folder may be given with a trailing separator.
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return name.size() >= n && equalIgnoringCase(name.substr(name.size() - n), suffix);
    };
    if (endsWith(".vst3")) return PluginFormat::vst3;
    if (endsWith(".clap")) return PluginFormat::clap;
    return PluginFormat::vst2;
}

// VST3 and CLAP backends receive the whole options, plug-in id included.
std::unique_ptr<Plugin> openPlugin(const std::string& path, const OpenOptions& options) {
    switch (formatOfPath(path)) {
        case PluginFormat::vst3: return std::make_unique<Vst3Plugin>(path, options);
        case PluginFormat::clap: return std::make_unique<ClapPlugin>(path, options);
        case PluginFormat::vst2: break;
    }
    // Checked before the VST 2 backend is built, so a VST 2 path given with --plugin-id fails
    // before anything is loaded.
    if (!options.pluginId.empty())
        throw HostError("--plugin-id chooses among the classes of a VST3 or CLAP file; '" + path +
                        "' is a VST 2 library");
    return std::make_unique<Vst2Plugin>(path, options);
}

// --- SharedLibrary -----------------------------------------------------------

#if defined(_WIN32)

namespace {
// GetLastError is read first, before another call can overwrite it. FormatMessageA allocates the
// buffer itself, hence the pointer-to-pointer cast and LocalFree. An unknown code falls back to
// "error N", and oneLine removes the line break that ends system messages.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    char* message = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    std::string text = message != nullptr ? message : "error " + std::to_string(code);
    if (message != nullptr) LocalFree(message);
    return oneLine(text);
}
}  // namespace

// Existence and folder are tested first, so those two cases get their own short message instead of
// the loader's text.
SharedLibrary::SharedLibrary(const std::string& file, const std::string& shown) {
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw HostError("cannot load '" + shown + "': no such file");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw HostError("cannot load '" + shown + "': it is a folder");
    // An absolute path: the file named, never a same-named system library,
    // and its own folder searched first for what it depends on.
    std::error_code ignored;
    const std::string absolute = std::filesystem::absolute(file, ignored).string();
    HMODULE module = LoadLibraryExA(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::string why = lastErrorText();
        // With FORMAT_MESSAGE_IGNORE_INSERTS a message can still hold the "%1" placeholder; each
        // one is replaced so the text reads naturally.
        for (size_t at; (at = why.find("%1")) != std::string::npos;) why.replace(at, 2, "the file");
        throw HostError("cannot load '" + shown + "': " + why);
    }
    handle_ = module;
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Null when the name is not exported. The cast only changes the function-pointer type that
// GetProcAddress returns.
void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

#include <dlfcn.h>

// Example: "effect.so" is opened as "./effect.so", while any path containing a slash is used as
// given.
SharedLibrary::SharedLibrary(const std::string& path, const std::string& shown) {
    // dlopen searches the library path for names without a slash; a file
    // name on the command line means that file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    std::error_code error;
    // The folder test comes before the fopen probe because opening a directory with fopen can
    // succeed on POSIX systems.
    if (std::filesystem::is_directory(file, error))
        throw HostError("cannot load '" + shown + "': it is a folder");
    // The probe open turns a missing or unreadable file into errno's short text rather than the
    // dynamic loader's message.
    if (FILE* probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw HostError("cannot load '" + shown + "': " + std::strerror(errno));
    }
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // during processing. RTLD_LOCAL keeps the library's symbols out of later lookups.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror may return null, and its text may span lines, which oneLine flattens.
        const char* why = dlerror();
        throw HostError("cannot load '" + shown + "': " + oneLine(why != nullptr ? why : "unknown reason"));
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    // Clears any earlier loader error first, so a dlerror call after this one reports only this
    // lookup.
    dlerror();
    return dlsym(handle_, name);
}

#endif

// --- Plugin ------------------------------------------------------------------

void Plugin::setParameter(int32_t index, float value) {
    // Example: with 4 parameters, index 4 is reported as outside 0..3.
    if (index < 0 || index >= numParams())
        throw HostError("parameter index " + std::to_string(index) + " is outside 0.." +
                        std::to_string(numParams() - 1));
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected as well.
    if (!(value >= 0.0f && value <= 1.0f))
        throw HostError("parameter value must be between 0 and 1");
    setParameterValue(index, value);
}

void Plugin::setProgram(int32_t program) {
    // The zero case gets its own message; otherwise the range check below would print "outside
    // 0..-1".
    if (numPrograms() == 0)
        throw HostError("the plug-in has no programs (" + std::string(formatName(format())) + ")");
    if (program < 0 || program >= numPrograms())
        throw HostError("program " + std::to_string(program) + " is outside 0.." +
                        std::to_string(numPrograms() - 1));
    selectProgram(program);
}

// This is the default for formats without state. Backends that support state override both this
// and loadState.
std::vector<uint8_t> Plugin::saveState() {
    throw HostError("'" + path() + "' is a " + formatName(format()) +
                    " plug-in: saving and loading a state needs a VST3 or CLAP plug-in");
}

// Calls saveState only for its throw, so both report the same message; the data is never read.
void Plugin::loadState(const std::vector<uint8_t>&) { saveState(); }

// --- texts and settings --------------------------------------------------------

std::string oneLine(std::string text) {
    // Each CR and LF becomes one space, so CRLF becomes two. Trailing spaces, including those left
    // by a final line break, are then dropped; leading spaces stay.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Compares byte by byte through tolower in the current C locale. The cast to unsigned char keeps
// bytes above 0x7F from reaching tolower as negative values. Strings of different lengths never
// match.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// Only the space character is trimmed; tabs and line breaks stay. Example: "  Gain " gives "Gain",
// and an empty or all-space text gives "".
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Works one byte at a time, so a multi-byte UTF-8 character appears as several \xNN escapes. A
// double quote becomes \" and a tab becomes \x09.
std::string quotedText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Takes the most significant byte first, so 0x41424344 reads 'ABCD'. The double quotes from
// quotedText are then replaced by single quotes at both ends.
std::string fourCharText(int32_t code) {
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8)
        chars += static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    std::string text = quotedText(chars);
    text.front() = '\'';
    text.back() = '\'';
    return text;
}

// rfind splits at the last '=', so a name that contains '=' stays whole in the key. Example: "Mix
// = 0.5" gives key "Mix" and value "0.5".
std::pair<int32_t, float> parseParameterSetting(Plugin& plugin, const std::string& setting) {
    const size_t equals = setting.rfind('=');
    if (equals == std::string::npos)
        throw HostError("--param '" + setting + "': expected INDEX=VALUE");
    const std::string key = trimmed(setting.substr(0, equals));
    const std::string valueText = trimmed(setting.substr(equals + 1));

    int32_t index = -1;
    // A key made only of digits and signs is read as an index; anything else, such as "Gain 2", is
    // read as a name. The end check then rejects forms like "1-2", where strtol stops at the '-'.
    if (!key.empty() && key.find_first_not_of("+-0123456789") == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        const long number = std::strtol(key.c_str(), &end, 10);
        // errno catches values beyond the range of long. The INT32 bounds matter where long is 64
        // bits.
        if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
            throw HostError("--param '" + setting + "': '" + key + "' is not a parameter index");
        if (number < 0 || number >= plugin.numParams())
            throw HostError("--param '" + setting + "': parameter index " + key +
                            " is outside 0.." + std::to_string(plugin.numParams() - 1));
        index = static_cast<int32_t>(number);
    } else {
        // Names are compared trimmed and without regard to case. The loop stops at the first
        // match, so among duplicate names the lowest index wins.
        for (int32_t i = 0; i < plugin.numParams() && index < 0; ++i)
            if (equalIgnoringCase(trimmed(plugin.parameterName(i)), key)) index = i;
        if (index < 0)
            throw HostError("--param '" + setting + "': the plug-in has no parameter named '" +
                            key + "'");
    }

    char* end = nullptr;
    // An empty text leaves end at the start, which is already '\0', so emptiness needs its own
    // test. isfinite rejects "inf" and "nan", which strtod accepts.
    const double value = std::strtod(valueText.c_str(), &end);
    if (valueText.empty() || *end != '\0' || !std::isfinite(value))
        throw HostError("--param '" + setting + "': '" + valueText + "' is not a number");
    // Both 0 and 1 are accepted.
    if (value < 0.0 || value > 1.0)
        throw HostError("--param '" + setting + "': value " + valueText +
                        " is outside 0..1");
    return {index, static_cast<float>(value)};
}
