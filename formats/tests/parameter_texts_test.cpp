// Parameter texts in real units and back: the texts hosts show for chosen
// values, what typed texts give (unit variants, clamping, the ranges the
// effects hold), the texts refused, and over the whole range of every
// parameter that a shown text reads back to a value showing the same text,
// within the shown precision, in the order of the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/common/parameter_texts.h"
#include "formats/common/parameter_units.h"

namespace {

struct Api {
    const char* name;
    uint32_t count;
    bool (*toText)(uint32_t, double, char*, size_t);
    bool (*toValue)(uint32_t, const char*, double*);
    const ParameterUnit* units;
};

template <class Effect>
Api api(const char* name) {
    return {name, uint32_t(Effect::kNumParams), &parameterValueText<Effect>, &parameterTextValue<Effect>,
            ParameterUnits<Effect>::kUnits};
}

const std::vector<Api>& apis() {
    static const std::vector<Api> all = {api<Murkwell>("Murkwell"), api<Corvane>("Corvane"),
                                         api<Tessary>("Tessary"), api<Pamblet>("Pamblet")};
    return all;
}

const Api& find(const std::string& name) {
    for (const Api& a : apis())
        if (name == a.name) return a;
    throw std::runtime_error("no effect " + name);
}

std::string textOf(const Api& a, uint32_t index, double value) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    if (!a.toText(index, value, text, sizeof text)) return "(refused)";
    return text;
}

struct ShownCase {
    const char* effect;
    uint32_t index;
    double value;
    const char* text;
};

TEST(ParameterTexts, ShowValuesInRealUnits) {
    const ShownCase cases[] = {
        // Murkwell
        {"Murkwell", 0, 0.6, "60 %"},
        {"Murkwell", 0, 0, "0 %"},
        {"Murkwell", 0, 1, "100 %"},
        {"Murkwell", 1, 0.3, "0.30"},
        {"Murkwell", 2, 0.65, "2.60"},
        {"Murkwell", 2, 1, "4.00"},
        {"Murkwell", 3, 0.002, "2.0 ms"},
        {"Murkwell", 3, 0.0125, "12.5 ms"},
        {"Murkwell", 4, 0.1, "100 ms"},
        {"Murkwell", 4, 1, "1.00 s"},
        {"Murkwell", 4, 0.9996, "1.00 s"},  // rounds up into seconds
        {"Murkwell", 3, 0, "0 ms"},
        {"Murkwell", 3, 0.00001, "0 ms"},
        {"Murkwell", 5, 0.5, "0.50"},
        {"Murkwell", 6, 0.012, "0.60 Hz"},
        {"Murkwell", 6, 1, "50.0 Hz"},
        {"Murkwell", 6, 0, "0 Hz"},
        {"Murkwell", 7, 0.5, "0.25"},
        {"Murkwell", 8, 0.75, "375 ms"},
        {"Murkwell", 8, 1, "500 ms"},
        {"Murkwell", 8, 0.001, "0.5 ms"},
        {"Murkwell", 8, 0, "off"},
        {"Murkwell", 8, 0.00005, "0.0 ms"},  // the echo is on
        {"Murkwell", 9, 0.4, "40 %"},
        // Corvane
        {"Corvane", 1, 0, "off"},
        {"Corvane", 1, 0.1, "2.0"},
        {"Corvane", 1, 1, "20.0"},
        {"Corvane", 1, 0.001, "0.0"},  // the waveshaper is on
        {"Corvane", 2, 0.1, "4.00 ms"},
        {"Corvane", 2, 1, "40.0 ms"},
        {"Corvane", 4, 2400.0 / 22050, "2.40 kHz"},
        {"Corvane", 4, 0.02, "441 Hz"},
        {"Corvane", 4, 0, "0 Hz"},
        {"Corvane", 5, 0.5, "0.500"},
        {"Corvane", 5, 0.95, "0.900"},  // held at 0.9 above
        {"Corvane", 5, 1, "0.900"},
        {"Corvane", 6, 0.05, "0.50 Hz"},
        {"Corvane", 6, 1, "10.0 Hz"},
        {"Corvane", 7, 0.11, "4.85 kHz"},
        {"Corvane", 7, 1, "44.1 kHz"},
        // Tessary
        {"Tessary", 1, 0, "5.0x"},
        {"Tessary", 1, 0.4, "1.0x"},
        {"Tessary", 1, 0.5, "0.0x"},
        {"Tessary", 1, 0.504, "0.0x"},  // no "-0.0x"
        {"Tessary", 1, 0.6, "-1.0x"},
        {"Tessary", 1, 1, "-5.0x"},
        {"Tessary", 3, 0.5, "250 ms"},
        {"Tessary", 3, 1, "500 ms"},
        {"Tessary", 3, 0.01, "5.0 ms"},
        {"Tessary", 3, 0.005, "5.0 ms"},  // held at 0.01 below
        {"Tessary", 3, 0, "5.0 ms"},
        {"Tessary", 4, 1, "5.00 Hz"},
        {"Tessary", 5, 0.7, "0.70 ms"},
        {"Tessary", 5, 1, "1.00 ms"},
        // Pamblet
        {"Pamblet", 1, 0.2, "8.00 ms"},
        {"Pamblet", 1, 0.02, "0.80 ms"},
        {"Pamblet", 1, 1, "40.0 ms"},
        {"Pamblet", 1, 0, "0.04 ms"},  // the effect works with 0.001 for 0
        {"Pamblet", 3, 0.2, "1.00 Hz"},
        {"Pamblet", 4, 0, "0 ms"},
        // Values beyond 0..1 and NaN show as the effect takes them.
        {"Murkwell", 0, 1.5, "100 %"},
        {"Murkwell", 0, -1, "0 %"},
        {"Murkwell", 0, NAN, "0 %"},
        {"Murkwell", 8, NAN, "off"},
        {"Tessary", 1, -INFINITY, "5.0x"},
        {"Tessary", 1, INFINITY, "-5.0x"},
    };
    for (const ShownCase& c : cases)
        EXPECT_EQ(textOf(find(c.effect), c.index, c.value), c.text) << c.effect << " #" << c.index << " at " << c.value;
}

struct TypedCase {
    const char* effect;
    uint32_t index;
    const char* text;
    double value;  // NAN: refused
};

TEST(ParameterTexts, ReadTypedTexts) {
    const TypedCase cases[] = {
        // The number with or without its unit, either unit, spaces, signs.
        {"Murkwell", 8, "375 ms", 0.75},
        {"Murkwell", 8, "375", 0.75},
        {"Murkwell", 8, "375ms", 0.75},
        {"Murkwell", 8, "  375  MS ", 0.75},
        {"Murkwell", 8, "+375", 0.75},
        {"Murkwell", 8, "0.375 s", 0.75},
        {"Murkwell", 8, "3.75e2 ms", 0.75},
        {"Murkwell", 8, ".375s", 0.75},
        {"Murkwell", 8, "off", 0},
        {"Murkwell", 8, " OFF ", 0},
        {"Murkwell", 8, "0", 0},
        {"Murkwell", 3, "2.0 ms", 0.002},
        {"Murkwell", 3, "1e-3 s", 0.001},
        {"Murkwell", 4, "1.00 s", 1},
        {"Murkwell", 0, "60 %", 0.6},
        {"Murkwell", 0, "60%", 0.6},
        {"Murkwell", 0, "60", 0.6},
        {"Murkwell", 1, "0.30", 0.3},
        {"Murkwell", 2, "2.6", 0.65},
        {"Murkwell", 6, "0.6 Hz", 0.012},
        {"Murkwell", 7, "0.25", 0.5},
        {"Corvane", 1, "off", 0},
        {"Corvane", 1, "0", 0},
        {"Corvane", 1, "2.0", 0.1},
        {"Corvane", 4, "2.40 kHz", 2400.0 / 22050},
        {"Corvane", 4, "2.4khz", 2400.0 / 22050},
        {"Corvane", 4, "2400", 2400.0 / 22050},
        {"Corvane", 4, "2400 Hz", 2400.0 / 22050},
        {"Corvane", 5, "0.5", 0.5},
        {"Corvane", 7, "4.41 kHz", 0.1},
        {"Tessary", 1, "-1.0x", 0.6},
        {"Tessary", 1, "-1", 0.6},
        {"Tessary", 1, "1.0x", 0.4},
        {"Tessary", 1, "+5x", 0},
        {"Tessary", 1, "0X", 0.5},
        {"Tessary", 3, "250 ms", 0.5},
        {"Tessary", 3, "0.25 s", 0.5},
        {"Tessary", 3, "5 ms", 0.01},
        {"Pamblet", 1, "0.04 ms", 0.001},
        {"Pamblet", 1, "8 ms", 0.2},
        {"Pamblet", 1, "0", 0},
        // Clamped to the range, and to what the effect works with.
        {"Murkwell", 8, "600 ms", 1},
        {"Murkwell", 8, "-5", 0},
        {"Murkwell", 0, "150 %", 1},
        {"Murkwell", 0, "-3%", 0},
        {"Corvane", 1, "25", 1},
        {"Corvane", 4, "30 kHz", 1},
        {"Corvane", 5, "0.95", 0.9},
        {"Corvane", 5, "1", 0.9},
        {"Tessary", 1, "-7x", 1},
        {"Tessary", 1, "9x", 0},
        {"Tessary", 3, "2 ms", 0.01},
        {"Tessary", 3, "0", 0.01},
        {"Tessary", 3, "2 s", 1},
        {"Murkwell", 8, "1e300 s", 1},
        // Refused: not a number, a unit this parameter does not take, or a
        // number no double holds.
        {"Murkwell", 8, "", NAN},
        {"Murkwell", 8, "   ", NAN},
        {"Murkwell", 8, "abc", NAN},
        {"Murkwell", 8, "ms", NAN},
        {"Murkwell", 8, "nan", NAN},
        {"Murkwell", 8, "NaN ms", NAN},
        {"Murkwell", 8, "inf", NAN},
        {"Murkwell", 8, "-inf", NAN},
        {"Murkwell", 8, "0x10", NAN},
        {"Murkwell", 8, "1e999", NAN},
        {"Murkwell", 8, "375 mss", NAN},
        {"Murkwell", 8, "375 Hz", NAN},
        {"Murkwell", 8, "375 %", NAN},
        {"Murkwell", 8, "1,5", NAN},
        {"Murkwell", 8, "1.2.3", NAN},
        {"Murkwell", 8, ".", NAN},
        {"Murkwell", 8, "-", NAN},
        {"Murkwell", 8, "+ 5", NAN},
        {"Murkwell", 8, "1e", NAN},
        {"Murkwell", 8, "5 5", NAN},
        {"Murkwell", 0, "off", NAN},  // only where 0 switches something off
        {"Murkwell", 0, "5 x", NAN},
        {"Murkwell", 1, "0.3 ms", NAN},
        {"Corvane", 4, "2.4 k", NAN},
        {"Tessary", 1, "1.0 ms", NAN},
    };
    for (const TypedCase& c : cases) {
        double value = -123;
        const bool read = find(c.effect).toValue(c.index, c.text, &value);
        if (std::isnan(c.value)) {
            EXPECT_FALSE(read) << c.effect << " #" << c.index << " '" << c.text << "' gave " << value;
            EXPECT_EQ(value, -123) << c.effect << " #" << c.index << " '" << c.text << "': value written";
        } else {
            ASSERT_TRUE(read) << c.effect << " #" << c.index << " '" << c.text << "'";
            EXPECT_NEAR(value, c.value, 1e-12) << c.effect << " #" << c.index << " '" << c.text << "'";
        }
    }
}

TEST(ParameterTexts, RefuseBadIndexesAndBuffers) {
    for (const Api& a : apis()) {
        SCOPED_TRACE(a.name);
        char text[16] = "untouched";
        double value = -1;
        EXPECT_FALSE(a.toText(a.count, 0.5, text, sizeof text));
        EXPECT_FALSE(a.toText(uint32_t(-1), 0.5, text, sizeof text));
        EXPECT_FALSE(a.toText(0, 0.5, text, 0));
        EXPECT_STREQ(text, "untouched");
        EXPECT_FALSE(a.toValue(a.count, "1", &value));
        EXPECT_FALSE(a.toValue(0, nullptr, &value));
        EXPECT_EQ(value, -1);
    }
}

TEST(ParameterTexts, CutShortToTheBuffer) {
    const Api& murkwell = find("Murkwell");
    char text[8];
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(murkwell.toText(8, 0.75, text, 4));
    EXPECT_STREQ(text, "375");
    EXPECT_EQ(text[4], 'x');
    ASSERT_TRUE(murkwell.toText(8, 0.75, text, 1));
    EXPECT_STREQ(text, "");
}

// Half the last shown digit of a text, in the unit values are kept in
// (seconds, Hz, percent, factor or plain number).
double halfStep(const std::string& text) {
    const size_t point = text.find('.');
    int decimals = 0;
    if (point != std::string::npos)
        while (point + 1 + decimals < text.size() && std::isdigit(static_cast<unsigned char>(text[point + 1 + decimals])))
            ++decimals;
    double scale = 1;
    if (text.size() > 3 && text.compare(text.size() - 3, 3, " ms") == 0) scale = 0.001;
    if (text.size() > 4 && text.compare(text.size() - 4, 4, " kHz") == 0) scale = 1000;
    return 0.5 * std::pow(10.0, -decimals) * scale;
}

// Every value of a fine grid over 0..1: its text reads back to a value that
// shows the same text, whose real value lies within half the last shown
// digit of the original's, and the values read back keep the order of the
// originals (except where the effect itself breaks the order: Pamblet's
// Delay Time works with 0.001 at 0, above the values just beyond 0).
TEST(ParameterTexts, TextsReadBackWithinTheirPrecisionAndInOrder) {
    std::vector<double> grid;
    for (int i = 0; i <= 4000; ++i) grid.push_back(i / 4000.0);
    for (double v : {0.0005, 0.001, 0.005, 0.01, 0.0101, 0.5, 0.899, 0.9, 0.901, 0.99999}) grid.push_back(v);
    std::sort(grid.begin(), grid.end());

    for (const Api& a : apis()) {
        for (uint32_t index = 0; index < a.count; ++index) {
            SCOPED_TRACE(std::string(a.name) + " #" + std::to_string(index));
            const ParameterUnit& unit = a.units[index];
            double previous = -1;
            double previousV = -1;
            int faults = 0;
            for (const double v : grid) {
                const std::string text = textOf(a, index, v);
                ASSERT_LT(text.size(), 32u) << text;
                double read = -1;
                ASSERT_TRUE(a.toValue(index, text.c_str(), &read)) << "'" << text << "' from " << v;
                // Where 0 switches a feature off, a value just above 0 shows
                // as 0 ("0.0 ms") and reads back as "off".
                const bool readsAsOff = unit.zeroText != nullptr && read == 0 && v > 0;
                if (!readsAsOff) {
                    EXPECT_EQ(textOf(a, index, read), text) << "read back from " << v << " as " << read;
                }
                EXPECT_LE(std::fabs(unitValue(unit, read) - unitValue(unit, v)), halfStep(text) * (1 + 1e-9) + 1e-12)
                    << "'" << text << "' for " << v << " reads back as " << read;
                const bool effectBreaksOrder = std::string(a.name) == "Pamblet" && index == 1 && previousV < 0.001;
                if (!effectBreaksOrder && read < previous && ++faults < 5)
                    ADD_FAILURE() << "'" << text << "' for " << v << " reads back below the value before it";
                previous = read;
                previousV = v;
            }
        }
    }
}

}  // namespace
