/*
 * Turns the argument list of cascor-render into a checked RenderOptions, or into none plus an
 * error text at the first bad argument. RenderOptions::parse walks the arguments once; the helpers
 * in the unnamed namespace read numbers, counts, N=VALUE slots and colours and answer false on bad
 * text, which parse turns into a message quoting the argument. Checks on the line as a whole, such
 * as a missing effect, wait until the walk is over, so options and effect may come in either
 * order.
 */
#include "RenderOptions.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// A finite decimal number, read the same whatever the process locale.
bool parseNumber(const std::string& text, double& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes no sign but '-'; a lone '+' is taken here ("+-1" is not a number).
  if (begin != end && *begin == '+' && ++begin != end && *begin == '-') return false;
  // Catches an empty text and also a lone "+", whose sign was stepped over above.
  if (begin == end) return false;
  auto [at, ec] = std::from_chars(begin, end, out);
  // Trailing text is refused, so "1.5x" fails although 1.5 was read; isfinite refuses "inf" and
  // "nan", which from_chars accepts. `out` may already be overwritten when this answers false.
  return ec == std::errc() && at == end && std::isfinite(out);
}

// Plain decimal digits only ("1e3" and "8.0" are not counts), from lo to hi.
bool parseInt(const std::string& text, long lo, long hi, int& out) {
  // Nine digits give at most 999999999, which fits even a 32-bit long, so stol below cannot throw.
  // Leading zeros count toward the nine.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long value = std::stol(text);
  if (value < lo || value > hi) return false;
  out = int(value);
  return true;
}

// "N=VALUE" with N in 1..count.
bool parseSlot(const std::string& text, int count, int& slot, std::string& value) {
  // The first '=' splits: "3=0.5" gives slot 3 and value "0.5". An empty value, as in "3=", passes
  // here and is left to the caller's next parser to refuse.
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  value = text.substr(eq + 1);
  return parseInt(text.substr(0, eq), 1, count, slot);
}

// Reads R,G,B or R,G,B,A and writes `out` once all components are good. "1,0.5,0" leaves the loop
// with n at 3 and keeps the alpha of 1 preset in c. Values are not clamped to 0..1.
bool parseColor(const std::string& text, KRRGBA& out) {
  double c[4] = {0, 0, 0, 1};
  size_t start = 0;
  int n = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // A fifth component, even an empty one, is refused rather than dropped.
    if (n == 4) return false;
    if (!parseNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), c[n])) return false;
    ++n;
    if (comma == std::string::npos) break;
    // After a trailing comma `start` equals text.size(), which substr allows: "1,2,3," then yields
    // an empty fourth component, and parseNumber refuses it.
    start = comma + 1;
  }
  if (n < 3) return false;
  out = KRRGBA{c[0], c[1], c[2], c[3]};
  return true;
}

}  // namespace

const char* RenderOptions::usage() {
  return "usage: cascor-render [options] EFFECT\n"
         "\n"
         "Renders EFFECT, an effect document (.cascor) or an effect description\n"
         "(.json or .plist), onto the input images and writes the result as PNG.\n"
         "\n"
         "options:\n"
         "  -i, --input FILE.png      an input image; the first is the source clip,\n"
         "                            the next ones Image 1 to Image 7 (at most 8)\n"
         "  -o, --output FILE.png     the image to write\n"
         "  -s, --slider N=VALUE      value of Slider N (1 to 8)\n"
         "  -c, --color N=R,G,B[,A]   value of Color Picker N (1 to 4); alpha 1 when left out\n"
         "      --size WxH            size of the output (default: the first input's, else 640x480)\n"
         "      --depth 8|16          bits per channel of the output PNG (default 8)\n"
         "      --png-compression N   zlib level of the output PNG, 0 (none) to 9 (smallest);\n"
         "                            default 1 (fast)\n"
         "      --print-program       print the effect's fragment program\n"
         "      --print-properties    print pixel independence, closure, node count and pass count\n"
         "      --load-file NODE=PATH load PATH into the first node named NODE through its\n"
         "                            file parameter (a Look-Up Table reads a table file);\n"
         "                            repeatable; with --save the data is kept in the document\n"
         "      --save FILE.cascor    save the effect as an effect document\n"
         "  -h, --help                show this text\n"
         "\n"
         "Exit status: 0 on success, 1 for a failure, 2 for a bad command line.\n";
}

std::optional<RenderOptions> RenderOptions::parse(int argc, char** argv, std::string& error) {
  RenderOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again. It is taken whatever it looks like: "-o -x" names the output "-x".
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      // The walk goes on, so a bad option after --help still ends in an error.
      o.help = true;
    } else if (arg == "-i" || arg == "--input") {
      if (!value(v)) return std::nullopt;
      if (o.inputPaths.size() == 8) {
        error = "at most 8 input images";
        return std::nullopt;
      }
      o.inputPaths.push_back(v);
    } else if (arg == "-o" || arg == "--output") {
      if (!value(v)) return std::nullopt;
      o.outputPath = v;
    } else if (arg == "--save") {
      if (!value(v)) return std::nullopt;
      o.savePath = v;
    } else if (arg == "--load-file") {
      if (!value(v)) return std::nullopt;
      // Split at the first '=', so "Lut=a=b" means node "Lut" and path "a=b".
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
        error = "bad --load-file '" + v + "' (expected NODE=PATH)";
        return std::nullopt;
      }
      o.loadFiles.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (arg == "-s" || arg == "--slider") {
      if (!value(v)) return std::nullopt;
      int slot = 0;
      std::string number;
      double d = 0;
      if (!parseSlot(v, 8, slot, number) || !parseNumber(number, d)) {
        error = "bad slider '" + v + "' (expected N=VALUE with N from 1 to 8)";
        return std::nullopt;
      }
      // Grows the list just far enough: "-s 3=0.5" alone gives {0, 0, 0.5}. A slot given twice
      // keeps the later value.
      if (o.sliders.size() < size_t(slot)) o.sliders.resize(size_t(slot), 0.0);
      o.sliders[size_t(slot) - 1] = d;
    } else if (arg == "-c" || arg == "--color") {
      if (!value(v)) return std::nullopt;
      int slot = 0;
      std::string text;
      KRRGBA c{};
      if (!parseSlot(v, 4, slot, text) || !parseColor(text, c)) {
        error = "bad colour '" + v + "' (expected N=R,G,B[,A] with N from 1 to 4)";
        return std::nullopt;
      }
      // Skipped slots get alpha 0 as well; the default alpha of 1 is for colours given without
      // one.
      if (o.colors.size() < size_t(slot)) o.colors.resize(size_t(slot), KRRGBA{0, 0, 0, 0});
      o.colors[size_t(slot) - 1] = c;
    } else if (arg == "--size") {
      if (!value(v)) return std::nullopt;
      size_t x = v.find('x');
      // "640x480x2" fails because the second part is "480x2". The minimum of 1 keeps 0 free to
      // mean that no size was given.
      if (x == std::string::npos || !parseInt(v.substr(0, x), 1, 16384, o.width) ||
          !parseInt(v.substr(x + 1), 1, 16384, o.height)) {
        error = "bad size '" + v + "' (expected WxH, each 1 to 16384)";
        return std::nullopt;
      }
    } else if (arg == "--depth") {
      if (!value(v)) return std::nullopt;
      if (!parseInt(v, 8, 16, o.bitsPerChannel) || (o.bitsPerChannel != 8 && o.bitsPerChannel != 16)) {
        error = "bad depth '" + v + "' (expected 8 or 16)";
        return std::nullopt;
      }
    } else if (arg == "--png-compression") {
      if (!value(v)) return std::nullopt;
      if (!parseInt(v, 0, 9, o.pngCompression)) {
        error = "bad PNG compression '" + v + "' (expected 0 to 9)";
        return std::nullopt;
      }
    } else if (arg == "--print-program") {
      o.printProgram = true;
    } else if (arg == "--print-properties") {
      o.printProperties = true;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    } else if (o.effectPath.empty()) {
      o.effectPath = arg;
    } else {
      error = "more than one effect given ('" + o.effectPath + "' and '" + arg + "')";
      return std::nullopt;
    }
  }
  // Help comes before the checks below, so it needs neither an effect nor an output.
  if (o.help) return o;
  if (o.effectPath.empty()) {
    error = "no effect given";
    return std::nullopt;
  }
  if (!o.outputPath && !o.savePath && !o.printProgram && !o.printProperties) {
    error = "nothing to do: give --output, --save, --print-program or --print-properties";
    return std::nullopt;
  }
  return o;
}
