#include "plot.h"

#include <fcntl.h>
#include <fftw3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "render.h"
#include "signals.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs gnuplot with the given arguments; output goes to /dev/null when quiet.
int runGnuplot(const std::vector<std::string>& arguments, bool quiet) {
    std::vector<char*> argv;
    std::vector<std::string> storage = arguments;
    storage.insert(storage.begin(), "gnuplot");
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw HostError(std::string("cannot run gnuplot: ") + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw HostError("lost track of gnuplot");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// pngcairo draws smoother lines; the plain png terminal is the fallback.
const char* pngTerminal() {
    static const char* terminal = nullptr;
    if (terminal == nullptr)
        terminal = runGnuplot({"-e", "set terminal pngcairo"}, true) == 0 ? "pngcairo" : "png";
    return terminal;
}

// A gnuplot single-quoted string: quotes doubled, nothing else special.
std::string gnuplotString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "''";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out + "'";
}

// A title as a gnuplot double-quoted string, broken into lines of about
// `width` characters after commas so long settings stay on the picture.
std::string gnuplotTitle(const std::string& text, size_t width) {
    std::string out = "\"";
    size_t lineLength = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') out += '\\';
        out += c == '\n' ? ' ' : c;
        ++lineLength;
        if (c == ',' && i + 1 < text.size() && text[i + 1] == ' ') {
            const size_t next = text.find(',', i + 1);
            const size_t wordLength = (next == std::string::npos ? text.size() : next) - i;
            if (lineLength + wordLength > width) {
                out += "\\n";
                lineLength = 0;
                ++i;  // the space after the comma
            }
        }
    }
    return out + "\"";
}

struct TemporaryDirectory {
    fs::path path;
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "vsthost-plot-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw HostError(std::string("cannot create a temporary directory: ") + std::strerror(errno));
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::vector<double> magnitudeDb(const Audio& response, int channel) {
    const size_t n = response.frames();
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    if (in == nullptr || out == nullptr) throw HostError("out of memory for the spectrum");
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    for (size_t i = 0; i < n; ++i) in[i] = response.at(i, channel);
    fftw_execute(plan);
    std::vector<double> db(n / 2 + 1);
    for (size_t k = 0; k < db.size(); ++k) {
        const double magnitude = std::hypot(out[k][0], out[k][1]);
        db[k] = magnitude > 1e-10 ? 20.0 * std::log10(magnitude) : -200.0;
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return db;
}

}  // namespace

bool plotAvailable() { return true; }

void plotImpulseResponse(Plugin& plugin, double seconds, const std::string& title,
                         const std::string& pngPath) {
    RenderOptions options;
    options.blockSize = hostSettings().blockSize;
    const Audio response = render(plugin, makeImpulse(seconds), options);
    const size_t frames = response.frames();
    if (frames < 4) throw HostError("the response is too short to plot");
    const double rate = response.sampleRate;

    TemporaryDirectory temp;
    const fs::path timeData = temp.path / "response.dat";
    const fs::path spectrumData = temp.path / "spectrum.dat";
    {
        std::ofstream out(timeData);
        char line[64];
        for (size_t f = 0; f < frames; ++f) {
            std::snprintf(line, sizeof line, "%.6f", f * 1000.0 / rate);
            out << line;
            for (int c = 0; c < response.channels; ++c) {
                std::snprintf(line, sizeof line, " %.9g", response.at(f, c));
                out << line;
            }
            out << '\n';
        }
    }
    double loudest = -200.0;
    {
        std::vector<std::vector<double>> spectra;
        for (int c = 0; c < response.channels; ++c) spectra.push_back(magnitudeDb(response, c));
        for (const auto& s : spectra)
            for (size_t k = 1; k < s.size(); ++k) loudest = std::max(loudest, s[k]);
        std::ofstream out(spectrumData);
        char line[64];
        for (size_t k = 1; k < spectra[0].size(); ++k) {
            std::snprintf(line, sizeof line, "%.4f", k * rate / frames);
            out << line;
            for (const auto& s : spectra) {
                std::snprintf(line, sizeof line, " %.4f", s[k]);
                out << line;
            }
            out << '\n';
        }
    }

    auto channelName = [&](int c) {
        if (response.channels == 2) return std::string(c == 0 ? "left" : "right");
        return "output " + std::to_string(c + 1);
    };
    const fs::path script = temp.path / "plot.gp";
    {
        std::ofstream out(script);
        out << "set terminal " << pngTerminal() << " size 1280,960\n"
            << "set output " << gnuplotString(pngPath) << "\n"
            << "set termoption noenhanced\n"
            << "set multiplot layout 2,1 title " << gnuplotTitle(title, 110) << "\n"
            << "set grid\n"
            << "set title 'Impulse response'\n"
            << "set xlabel 'time (ms)'\nset ylabel 'amplitude'\n"
            << "set xrange [" << -(frames * 10.0 / rate) << ":" << frames * 1000.0 / rate << "]\n"
            << "plot ";
        for (int c = 0; c < response.channels; ++c)
            out << (c ? ", " : "") << gnuplotString(timeData.string()) << " using 1:" << c + 2
                << " with lines title " << gnuplotString(channelName(c));
        out << "\nset title 'Magnitude spectrum'\n"
            << "set xlabel 'frequency (Hz)'\nset ylabel 'magnitude (dB)'\n"
            << "set logscale x\nset xrange [10:" << rate / 2 << "]\n"
            << "set yrange [" << std::ceil(loudest / 10.0) * 10.0 - 90.0 << ":"
            << std::ceil(loudest / 10.0) * 10.0 + 6.0 << "]\n"
            << "plot ";
        for (int c = 0; c < response.channels; ++c)
            out << (c ? ", " : "") << gnuplotString(spectrumData.string()) << " using 1:" << c + 2
                << " with lines title " << gnuplotString(channelName(c));
        out << "\nunset multiplot\n";
    }
    if (runGnuplot({script.string()}, false) != 0)
        throw HostError("gnuplot could not draw '" + pngPath + "'");
}
