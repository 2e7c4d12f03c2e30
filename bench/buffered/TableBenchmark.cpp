// Look-up-table files: parsing a 65^3 table (274,625 rows of three values,
// about 7.4 MB of text) and loading it into a Look-Up Table node (parse,
// normalise, resample to 2048 entries, halves), each as a ratio to a plain
// std::from_chars loop over the same text, timed in the same run (medians of
// the repetitions; the machine is shared, so repeat).
//
// Targets: parse <= 3x the loop ("x_loop"), load <= 5x.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "nodes/buffered/FluxelBufNode_LUT.h"
#include "nodes/buffered/FluxelLUTParser.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRRef.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string& cubeText() {
  static const std::string text = [] {
    std::string t;
    t.reserve(8 << 20);
    for (int b = 0; b < 65; ++b)
      for (int g = 0; g < 65; ++g)
        for (int r = 0; r < 65; ++r)
          t += foundation::format("%.6f %.6f %.6f\n", r / 64.0, g / 64.0 * 0.9, b / 64.0 * 0.8);
    return t;
  }();
  return text;
}

double fromCharsLoop(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  double sum = 0;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\n')) ++p;
    double v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc()) break;
    sum += v;
    p = next;
  }
  return sum;
}

template <class F>
double seconds(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_LUTTextParsing(benchmark::State& state) {
  foundation::setLogSink([](const std::string&) {});
  const std::string& text = cubeText();
  const bool load = state.range(0) == 1;
  std::string path;
  if (load) {
    char tmpl[] = "/tmp/lut-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    path = tmpl;
    foundation::FileIO::writeFile(path, text, foundation::FileIO::WriteMode::InPlace, nullptr);
  }
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  std::vector<double> loops, runs;
  for (auto _ : state) {
    double t = 0;
    if (load) {
      t = seconds([&] { node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, nullptr); });
    } else {
      t = seconds([&] {
        FluxelLUTParser parser;
        float* lut = nullptr;
        uint64_t count = 0;
        int64_t perRow = 0;
        if (parser.parseString(text, &lut, &count, &perRow, nullptr)) kr_free(lut);
      });
    }
    double sum = 0;
    const double loop = seconds([&] { sum = fromCharsLoop(text); });
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(t);
    runs.push_back(t);
    loops.push_back(loop);
  }
  if (!path.empty()) ::unlink(path.c_str());
  state.counters["ms"] = median(runs) * 1e3;
  state.counters["loop_ms"] = median(loops) * 1e3;
  state.counters["x_loop"] = median(runs) / median(loops);
  state.SetLabel(load ? "load into the node (target <= 5x)" : "parse (target <= 3x)");
}
BENCHMARK(BM_LUTTextParsing)->Arg(0)->Arg(1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
