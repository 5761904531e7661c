// The number text a form's scripts write, held against Node's String(x) for 100,000
// seeded doubles and the edges, and the masks of the special formats.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/ops/forms/value_checks.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::ops {
namespace {

// Random bit patterns cover every exponent; decimals of a few digits are what users
// type; integers near 1e21 and small numbers near 1e-6 sit at the notation's edges.
std::vector<double> seeded_doubles() {
  // The seed is fixed, so each run draws the same sequence and a mismatch can be reproduced.
  std::mt19937_64 random(20240205);
  std::vector<double> values = {0.0, -0.0, 1e21, 1.5e-7, 1e-6, 9.999999999999999e20, 0.1, 100, -2.5, 1234.5,
                                5e-324, 1.7976931348623157e308};
  while (values.size() < 100000) {
    // These bits pick the kind of value and nothing else. Each kind draws again: a double made
    // from the same bits would have 00 as its lowest two bits in case 0.
    const std::uint64_t bits = random();
    switch (bits % 4) {
      case 0: {
        const double value = std::bit_cast<double>(random());
        // Infinities and NaNs are dropped, and the loop counts what was kept, so the list still
        // reaches its full size.
        if (std::isfinite(value)) values.push_back(value);
        break;
      }
      case 1: values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 20000000) - 10000000) / 100);
        break;
      // Dividing a whole number by a power of two up to 2^39 is exact, which gives values with
      // long but finite decimal expansions.
      case 2: values.push_back(std::ldexp(static_cast<double>(random() % 1000000 + 1), -static_cast<int>(random() % 40)));
        break;
      // The remainder becomes an int before 10 is subtracted, so the exponent runs from -10 to 19
      // instead of wrapping round as unsigned.
      default: values.push_back(static_cast<double>(random() % 100000) * std::pow(10.0, static_cast<int>(random() % 30) - 10));
    }
  }
  return values;
}

TEST(FormValueChecksTest, NumberTextIsWhatNodeWrites) {
  const std::vector<double> values = seeded_doubles();
  const osmirapdf::testing::TempDir dir;
  std::ostringstream bits;
  // The values travel as hex bit patterns, so no decimal reading or rounding on the way can hide
  // or cause a difference.
  for (const double value : values) bits << std::hex << std::bit_cast<std::uint64_t>(value) << '\n';
  const auto input = dir.path() / "bits.txt";
  osmirapdf::testing::write_file(input, bits.str());
  // Both DataView calls default to big-endian, so the bits come back as the same double. The trim
  // drops the last newline, which would otherwise leave an empty line that BigInt can't read.
  const std::string script =
      "const lines = require('fs').readFileSync(process.argv[1], 'utf8').trim().split('\\n');\n"
      "const view = new DataView(new ArrayBuffer(8));\n"
      "const out = lines.map(h => { view.setBigUint64(0, BigInt('0x' + h)); return String(view.getFloat64(0)); });\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n";
  const auto node = osmirapdf::testing::run_command({"node", "-e", script, input.string()});
  ASSERT_EQ(node.exit_code, 0);
  std::istringstream expected(node.output);
  std::size_t differences = 0;
  for (const double value : values) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    // The count goes up on a mismatch alone, because && stops at equal texts. The first ten are
    // printed; later ones are still counted.
    if (js_number_text(value) != line && ++differences <= 10) {
      ADD_FAILURE() << std::hexfloat << value << ": " << js_number_text(value) << " but Node writes " << line;
    }
  }
  EXPECT_EQ(differences, 0u);
  EXPECT_EQ(js_number_text(-0.0), "0");
  EXPECT_EQ(js_number_text(1e21), "1e+21");
  EXPECT_EQ(js_number_text(1.5e-7), "1.5e-7");
  // The seeded list holds finite values only, so NaN is tested here by itself.
  EXPECT_EQ(js_number_text(std::nan("")), "NaN");
}

TEST(FormValueChecksTest, MasksFitCharacterByCharacter) {
  struct Case {
    const char* mask;
    const char* text;
    bool fits;
  };
  const Case cases[] = {
      {"99999", "12345", true},         {"99999", "1234", false},         {"99999", "1234a", false},
      {"(999) 999-9999", "(555) 123-4567", true}, {"999-9999", "555-12345", false},
      {"AAO", "ab1", true},             {"AAO", "a1b", false},            {"XX", "\xC3\xA9!", true},
      {"9", "\xD9\xA3", false},  // an Arabic-Indic digit is no decimal digit here
      {"", "", true},                   {"", "x", false},
  };
  // Under XX the two bytes of an accented letter take one place and the exclamation mark the
  // other, so places count characters, not bytes. A text shorter or longer than its mask is
  // refused, and the empty mask fits just the empty text.
  for (const Case& c : cases) EXPECT_EQ(matches_mask(c.mask, c.text), c.fits) << c.mask << " / " << c.text;
}

}  // namespace
}  // namespace osmirapdf::ops
