/*
 * Draws plug-in responses and spectrograms as PNG files by writing data files and a gnuplot script
 * into a temporary directory and running gnuplot as a child process. plotImpulseResponse renders
 * an impulse through the plug-in, writes the time signal and its FFT magnitude as text columns,
 * and stacks two plots. plotSpectrograms turns each panel into a spectrogram image, writes it as
 * raw float32 and stacks the panels over one time axis with a shared colour bar. Both end in
 * drawWithGnuplot, which checks that the PNG can be written, runs the script and turns a gnuplot
 * failure into one HostError line; the temporary directory goes away when the drawing function
 * returns or throws.
 */
#include "plot.h"

#include <fcntl.h>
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
#include "stft.h"

// Passed to posix_spawnp so gnuplot inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs gnuplot with the given arguments. Its messages go to `errorFile`, or
// nowhere when that is empty; what it prints on standard output is dropped.
int runGnuplot(const std::vector<std::string>& arguments, const std::string& errorFile) {
    // The char pointers point into `storage`, so it must outlive the spawn; "gnuplot" is put first
    // as argv[0], and the list ends in the null pointer that exec needs.
    std::vector<char*> argv;
    std::vector<std::string> storage = arguments;
    storage.insert(storage.begin(), "gnuplot");
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 goes to /dev/null; descriptor 2 goes to the error file, truncated and created
    // with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) throw HostError(std::string("cannot run gnuplot: ") + std::strerror(spawned));
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives up.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw HostError("lost track of gnuplot");
    }
    // A gnuplot ended by a signal counts as 128, so it is never taken as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// pngcairo draws smoother lines; the plain png terminal is the fallback.
const char* pngTerminal() {
    // Cached in a static: the probe runs gnuplot once per process; a nonzero exit when selecting
    // pngcairo chooses the plain png terminal.
    static const char* terminal = nullptr;
    if (terminal == nullptr)
        terminal = runGnuplot({"-e", "set terminal pngcairo"}, "") == 0 ? "pngcairo" : "png";
    return terminal;
}

// A gnuplot single-quoted string: quotes doubled, nothing else special.
std::string gnuplotString(const std::string& text) {
    // A newline would end the gnuplot command, so it becomes a space; e.g. it's becomes 'it''s'.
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
    // Only quotes and backslashes are escaped. The "\n" written here is a backslash and n, which
    // gnuplot reads as a line break inside a double-quoted string.
    std::string out = "\"";
    size_t lineLength = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') out += '\\';
        out += c == '\n' ? ' ' : c;
        ++lineLength;
        // Breaks only at ", ": the length of the piece up to the next comma decides. E.g. width
        // 110, 100 characters so far and 15 to the next comma gives 115 > 110, so the line breaks
        // and the space is dropped. Text without ", " stays on one line.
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

// Creates a unique directory under the system temp folder on construction and removes it with its
// contents on destruction.
struct TemporaryDirectory {
    fs::path path;
    TemporaryDirectory() {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string.
        std::string pattern = (fs::temp_directory_path() / "vsthost-plot-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw HostError(std::string("cannot create a temporary directory: ") + std::strerror(errno));
        path = pattern;
    }
    ~TemporaryDirectory() {
        // Errors during removal are ignored so the destructor never throws, even while an
        // exception is unwinding.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Runs a gnuplot script that writes `pngPath`. Failures become one line: an
// unwritable file is named as such, anything else by gnuplot's own message.
void drawWithGnuplot(const fs::path& script, const TemporaryDirectory& temp, const std::string& pngPath) {
    // Opening in append mode tests writability and creates a missing file without truncating an
    // existing one; `existed` records whether the file was there before, so a failure can remove
    // only a file this function created.
    const bool existed = fs::exists(pngPath);
    if (FILE* file = std::fopen(pngPath.c_str(), "ab")) {
        std::fclose(file);
    } else {
        throw HostError("cannot write '" + pngPath + "': " + std::strerror(errno));
    }
    const fs::path errors = temp.path / "gnuplot-errors.txt";
    if (runGnuplot({script.string()}, errors.string()) == 0) return;

    // gnuplot reports `"script" line N: message`; keep the message.
    std::ifstream in(errors);
    std::string line, message;
    while (std::getline(in, line)) {
        const size_t at = line.find(" line ");
        const size_t colon = at == std::string::npos ? at : line.find(": ", at);
        if (colon != std::string::npos && message.empty()) message = line.substr(colon + 2);
    }
    if (!existed) {
        std::error_code ignored;
        fs::remove(pngPath, ignored);
    }
    throw HostError("gnuplot could not draw '" + pngPath + "'" + (message.empty() ? "" : ": " + message));
}

// A real FFT over the whole response gives n/2+1 bins, bin k lying at k*rate/n Hz. Magnitudes of
// 1e-10 or less become -200 dB instead of the log of zero.
std::vector<double> magnitudeDb(const Audio& response, int channel) {
    const size_t n = response.frames();
    RealFft fft(n);
    for (size_t i = 0; i < n; ++i) fft.in[i] = response.at(i, channel);
    fftw_execute(fft.plan);
    std::vector<double> db(n / 2 + 1);
    for (size_t k = 0; k < db.size(); ++k) {
        const double magnitude = std::hypot(fft.out[k][0], fft.out[k][1]);
        db[k] = magnitude > 1e-10 ? 20.0 * std::log10(magnitude) : -200.0;
    }
    return db;
}

}  // namespace

// Drawing through gnuplot is available in this build.
bool plotAvailable() { return true; }

void plotImpulseResponse(Plugin& plugin, double seconds, const std::string& title,
                         const std::string& pngPath) {
    RenderOptions options;
    options.blockSize = hostSettings().blockSize;
    const Audio response = render(plugin, makeImpulse(seconds), options);
    const size_t frames = response.frames();
    // Fewer than 4 frames give too few spectrum bins to draw.
    if (frames < 4) throw HostError("the response is too short to plot");
    const double rate = response.sampleRate;

    TemporaryDirectory temp;
    const fs::path timeData = temp.path / "response.dat";
    const fs::path spectrumData = temp.path / "spectrum.dat";
    {
        std::ofstream out(timeData);
        char line[64];
        for (size_t f = 0; f < frames; ++f) {
            // Time in milliseconds: frame 441 at 44100 Hz is 10.000000. Each line holds the time
            // followed by one column per channel, read as column c+2 in the script.
            std::snprintf(line, sizeof line, "%.6f", f * 1000.0 / rate);
            out << line;
            for (int c = 0; c < response.channels; ++c) {
                std::snprintf(line, sizeof line, " %.9g", response.at(f, c));
                out << line;
            }
            out << '\n';
        }
    }
    // Starts at the -200 dB floor; the loop skips bin 0, which the file below omits as well, since
    // a logarithmic frequency axis cannot show 0 Hz.
    double loudest = -200.0;
    {
        std::vector<std::vector<double>> spectra;
        for (int c = 0; c < response.channels; ++c) spectra.push_back(magnitudeDb(response, c));
        for (const auto& s : spectra)
            for (size_t k = 1; k < s.size(); ++k) loudest = std::max(loudest, s[k]);
        std::ofstream out(spectrumData);
        char line[64];
        for (size_t k = 1; k < spectra[0].size(); ++k) {
            // Bin spacing is rate/frames: one second at 44100 Hz gives 1 Hz per bin.
            std::snprintf(line, sizeof line, "%.4f", k * rate / frames);
            out << line;
            for (const auto& s : spectra) {
                std::snprintf(line, sizeof line, " %.4f", s[k]);
                out << line;
            }
            out << '\n';
        }
    }

    // Stereo gets left/right; any other count is numbered, so mono is "output 1".
    auto channelName = [&](int c) {
        if (response.channels == 2) return std::string(c == 0 ? "left" : "right");
        return "output " + std::to_string(c + 1);
    };
    const fs::path script = temp.path / "plot.gp";
    {
        std::ofstream out(script);
        // noenhanced prints underscores and carets in titles and paths literally. The time axis
        // starts 1% of the length before zero (frames*10/rate against frames*1000/rate), e.g. -10
        // to 1000 ms for one second, so the first sample does not lie on the axis.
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
        // The level range follows the loudest bin rounded up to 10 dB: loudest -3.2 dB gives
        // ceil(-0.32)*10 = 0, so -90 to 6 dB. Frequency runs from 10 Hz to Nyquist.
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
    drawWithGnuplot(script, temp, pngPath);
}

namespace {

// Pixels of each spectrogram handed to gnuplot: about one column per pixel
// of the plot's width, and 36 rows per octave.
constexpr size_t kSpectrogramColumns = 1000;
// 360 rows over 20 Hz to 22 kHz, about 10.1 octaves, give roughly 36 rows per octave.
constexpr size_t kSpectrogramRows = 360;
constexpr double kSpectrogramLowHz = 20.0;
// Capped at half the sample rate when each image is made, so lower rates simply end lower.
constexpr double kSpectrogramHighHz = 22000.0;

// Dark for quiet, through purple and red to pale yellow for loud, in 5 dB
// steps: easier to read off the bar, and a third of the file size of a
// continuous scale.
constexpr const char* kSpectrogramPalette =
    "set palette defined (0 '#000004', 1 '#2c115f', 2 '#721f81', 3 '#b73779', 4 '#f1605d', "
    "5 '#feb078', 6 '#fcfdbf')\n";
// Sets the number of palette colours as the dB span divided by this step; a 90 dB span would give
// 18 colours.
constexpr double kSpectrogramStepDb = 5.0;

// Raw native float32 without a header; gnuplot reads it with the column and row counts written in
// the script, so both must match the image.
void writeFloats(const fs::path& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
    if (!out) throw HostError("cannot write the spectrogram data to '" + path.string() + "'");
}

}  // namespace

void plotSpectrograms(const std::vector<SpectrogramPanel>& panels, const std::string& title,
                      const std::string& pngPath) {
    // Every panel is drawn on one time axis as long as the longest signal, and the first panel's
    // sample rate is used for all of them.
    if (panels.empty()) throw HostError("no signal to draw a spectrogram of");
    size_t length = 0;
    for (const auto& panel : panels) length = std::max(length, panel.audio->frames());
    const double rate = panels.front().audio->sampleRate;
    if (length < 2) throw HostError("the signal is too short for a spectrogram");

    TemporaryDirectory temp;
    std::vector<SpectrogramImage> images;
    for (size_t p = 0; p < panels.size(); ++p) {
        SpectrogramOptions options;
        // Padding every spectrogram to the same length keeps their columns aligned in time.
        options.length = length;  // shorter signals end in silence
        const Spectrogram spectrogram = computeSpectrogram(*panels[p].audio, panels[p].channel, options);
        images.push_back(spectrogramImage(spectrogram, kSpectrogramColumns, kSpectrogramRows, kSpectrogramLowHz,
                                          std::min(kSpectrogramHighHz, rate / 2.0)));
        // The file name panelN.bin is built again in the same way in the plot command below.
        writeFloats(temp.path / ("panel" + std::to_string(p) + ".bin"), images.back().db);
    }

    // Fixed pixel sizes: the title band, each panel, the gap between panels
    // (which holds the panel's title) and the time axis at the bottom.
    const std::string titleText = gnuplotTitle(title, 110);
    // Counts the escaped line breaks: one break gives 2 lines and a title band of 50 + 44 = 94
    // pixels.
    int titleLines = 1;
    for (size_t at = titleText.find("\\n"); at != std::string::npos; at = titleText.find("\\n", at + 2)) ++titleLines;
    const int width = 1280, titleHeight = 50 + 22 * titleLines, panelHeight = 300, gap = 40, axisHeight = 60;
    const int count = static_cast<int>(panels.size());
    // E.g. 3 panels and a one-line title: 72 + 900 + 80 + 60 = 1112 pixels, top = 1 - 72/1112 ≈
    // 0.935, bottom = 60/1112 ≈ 0.054. Margins in screen fractions keep the pixel sizes fixed
    // whatever the panel count.
    const int height = titleHeight + count * panelHeight + (count - 1) * gap + axisHeight;
    const double top = 1.0 - static_cast<double>(titleHeight) / height;
    const double bottom = static_cast<double>(axisHeight) / height;
    // The strip to the right of 0.88 holds the shared colour bar.
    const double left = 0.08, right = 0.88;
    const double duration = static_cast<double>(length) / rate;

    const fs::path script = temp.path / "spectrogram.gp";
    {
        std::ofstream out(script);
        // Above the default six digits, so the log10 positions and steps are not rounded.
        out.precision(10);
        out << "set terminal " << pngTerminal() << " size " << width << "," << height << "\n"
            << "set output " << gnuplotString(pngPath) << "\n"
            << "set termoption noenhanced\n"
            << "set multiplot layout " << count << ",1 title " << titleText
            << " margins " << left << "," << right << "," << bottom << "," << top << " spacing 0,"
            << static_cast<double>(gap) / height << "\n"
            << kSpectrogramPalette << "set palette maxcolors "
            << static_cast<int>((kSpectrogramTopDb - kSpectrogramBottomDb) / kSpectrogramStepDb) << "\n"
            << "set cbrange [" << kSpectrogramBottomDb << ":" << kSpectrogramTopDb << "]\n"
            << "set cblabel 'level (dB, 0 = full-scale sine)'\n"
            << "set xrange [0:" << duration << "]\n"
            << "set mxtics 2\n"
            << "set ylabel 'frequency (Hz)'\n"
            // The frequency axis runs in log10(Hz), labelled in Hz.
            << "set yrange [" << std::log10(images.front().lowHz) << ":" << std::log10(images.front().highHz)
            << "]\n"
            << "set ytics (";
        // Ticks lie at log10 positions but are labelled in Hz, matching the log10 y range.
        const double ticks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
        const char* tickNames[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
        for (int t = 0; t < 10; ++t) out << (t ? ", " : "") << "'" << tickNames[t] << "' " << std::log10(ticks[t]);
        out << ")\n"
            << "set grid xtics ytics front lc rgb '#a0a0a0' dt 3 lw 0.5\n"
            << "set tics out\n";
        for (int p = 0; p < count; ++p) {
            const SpectrogramImage& image = images[p];
            // Log10 span of one row: 20 Hz to 22 kHz over 360 rows is about 3.041/360 ≈ 0.00845.
            // The origin is moved up half a row so the image's lower edge lies on lowHz.
            const double rowStep = std::log10(image.highHz / image.lowHz) / static_cast<double>(image.rows);
            // Only the first panel draws the colour bar, in screen coordinates spanning the whole
            // stack; this is possible because all panels share one cbrange.
            if (p == 0) {
                out << "set colorbox user origin screen " << right + 0.025 << ", screen " << bottom
                    << " size screen 0.02, screen " << top - bottom << "\n";
            } else {
                out << "unset colorbox\n";
            }
            // Only the bottom panel shows time labels, so the stacked panels read as sharing one
            // time axis.
            const bool last = p + 1 == count;
            out << "set title " << gnuplotString(panels[p].label) << "\n"
                << "set format x " << (last ? "'%g'" : "''") << "\n"
                << "set xlabel " << (last ? "'time (s)'" : "''") << "\n"
                << "plot " << gnuplotString((temp.path / ("panel" + std::to_string(p) + ".bin")).string())
                << " binary array=(" << image.columns << "," << image.rows << ") format='%float32'"
                << " dx=" << image.timeStep << " dy=" << rowStep << " origin=(" << image.firstTime << ","
                << std::log10(image.lowHz) + rowStep / 2.0 << ") with image notitle\n";
        }
        // Ends the multiplot so gnuplot finishes the page in the PNG.
        out << "unset multiplot\n";
    }
    // The temporary directory, with every panel file and the script, is removed once this returns
    // or throws.
    drawWithGnuplot(script, temp, pngPath);
}
