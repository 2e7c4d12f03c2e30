// Buffered image nodes at 1920x1080 on float surfaces. Every figure is read
// against the plain copy pass (KRSurfaceCopyTexture plus KRSurfaceFinish)
// timed in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Images {
  KRTextureRef input = nullptr;
  KRSurfaceRef output = nullptr;
  Images() {
    KRSurfaceBeginAccessOnThread(nullptr);
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 37) % 1024) / 1023.0f;
    input = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, pixels.data(), kWidth * 16, 0, nullptr);
    output = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
  }
};

Images& images() {
  static Images* i = new Images();
  return *i;
}

void BM_CopyPass(benchmark::State& state) {
  Images& im = images();
  for (auto _ : state) {
    KRSurfaceCopyTexture(im.output, im.input, nullptr);
    KRSurfaceFinish(im.output);
  }
}
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
