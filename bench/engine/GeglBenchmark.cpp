// The whole frame against GEGL, in one process: chains of 30 and 100 ops
// (Invert, Levels 0.05-0.95, Gamma 1.1, Exposure 0.1, repeated) on a
// 1920x1080 float image, rendered by the engine on the GL implementation and
// by GEGL 0.4 on 15 threads, interleaved frame by frame. Reported as medians
// (milliseconds) and ratios GEGL / engine:
//   - render only: the engine's render call until the GPU is done, against
//     GEGL processing its graph into an output buffer;
//   - with upload and read-back: float32 pixels from host memory into a
//     texture (a GEGL buffer), rendered, and read back into host memory;
// and where the engine's frame goes: upload, draw (render call to GPU done,
// within the full frame), host calls (CPU time of the calling thread inside
// the render call: planning, generation, parameters, command submission),
// read-back, and what a host asking for 8-bit pixels would pay instead (the
// read-back to 8-bit, and the conversion alone).
//
// Built only where GEGL's development package is installed.
#include <benchmark/benchmark.h>
#include <gegl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTree.h"
#include "nodes/operators/FluxelOpNode_Exposure.h"
#include "nodes/operators/FluxelOpNode_Gamma.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/PixelConversion.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"

using foundation::Ref;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kGeglThreads = 15;
// An odd number of rounds gives each median a true middle sample: with 15 values it is the sorted
// one at index 7.
constexpr int kRounds = 15;

// CPU time of the calling thread only: time spent blocked and work done on other threads are not
// counted.
double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall time of one step. The step must return only when its work is done, or the remainder falls
// into whichever step is timed next. Calls may be nested, as the full-frame measurements do.
double millisecondsOf(const std::function<void()>& step) {
  auto t0 = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. An even count
// gives the upper of the two middle values, and an empty one gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<float> makeInput() {
  std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
  // Every fourth value is alpha and fixed at 1; the colours lie between 0 and 1. For example i = 3
  // gives 1.0 and i = 4 gives 148/1023, about 0.145.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 1.0f : float((i * 37) % 1024) / 1023.0f;
  return pixels;
}

void setFloat(FluxelNode* node, int index, float value) {
  node->parameters()[size_t(index)]->setFloatValue(value);
  // The node is told after the value is stored, so whatever it does in response sees the new
  // value.
  node->valueChangedForParameter(node->parameters()[size_t(index)].get());
}

// The engine's side: input texture, output surface, host pixel buffer, engine.
struct EngineFrame {
  // Held by reference, and read again by every upload(), so the caller's vector must outlive this
  // object.
  const std::vector<float>& input;
  Ref<FluxelTree> tree = FluxelTree::create();
  std::vector<Ref<FluxelNode>> nodes;
  KRTextureRef texture = nullptr;
  KRSurfaceRef surface = nullptr;
  KRPixelBufferRef output = nullptr, output8 = nullptr;
  Ref<orvkit::OVXRenderContext> context = foundation::make<orvkit::OVXRenderContext>();
  Ref<orvkit::OVXSurfacePool> pool = foundation::make<orvkit::OVXSurfacePool>();
  // Members are initialised in the order they are declared, so the pool has to stay above the
  // engine that is created from it.
  Ref<FluxelKRMultipassRender> engine = FluxelKRMultipassRender::createWithSurfacePool(pool.get());
  double hostSeconds = 0;

  EngineFrame(const std::vector<float>& pixels, int ops) : input(pixels) {
    texture = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, input.data(), size_t(kWidth) * 16, 0,
                                      nullptr);
    surface = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    output = KRPixelBufferCreate(nullptr, kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    output8 = KRPixelBufferCreate(nullptr, kWidth, kHeight, kKRPixelFormat_RGBA8, nullptr);
    context->setKRTextureForIndex(texture, 0);
    FluxelNode* last = tree->allNodes().front().get();
    for (int i = 0; i < ops; ++i) {
      Ref<FluxelNode> node;
      // The operation follows from i % 4. With 30 ops that is seven full rounds plus one Invert
      // and one Levels, so 8, 8, 7 and 7 of the four kinds; with 100 it is 25 of each. GeglFrame
      // must keep the same order and values.
      switch (i % 4) {
        case 0: node = FluxelOpNode_Invert::create("invert", tree.get()); break;
        case 1:
          node = FluxelOpNode_Levels::create("levels", tree.get());
          setFloat(node.get(), FluxelOpNode_Levels::kInBlack, 0.05f);
          setFloat(node.get(), FluxelOpNode_Levels::kInWhite, 0.95f);
          break;
        case 2:
          node = FluxelOpNode_Gamma::create("gamma", tree.get());
          setFloat(node.get(), FluxelOpNode_Gamma::kGamma, 1.1f);
          break;
        default:
          node = FluxelOpNode_Exposure::create("exposure", tree.get());
          setFloat(node.get(), FluxelOpNode_Exposure::kExposure, 0.1f);
          break;
      }
      tree->addNode(node.get());
      node->connectInputAtIndexToNodeOutputIndex(0, last, 0);
      last = node.get();
      nodes.push_back(node);
    }
    tree->connectInputAtIndexToNodeOutputIndex(0, last, 0);
    // Reported once, after the whole chain and the tree's output are linked.
    tree->connectionsWereModified();
  }
  ~EngineFrame() {
    // Users go before what they use: the engine first, then the tree and its nodes, and the
    // context before the texture it was given. The surface pool is a member and goes after this
    // body.
    engine.reset();
    tree.reset();
    nodes.clear();
    KRPixelBufferRelease(output);
    KRPixelBufferRelease(output8);
    KRSurfaceRelease(surface);
    context.reset();
    KRTextureRelease(texture);
  }
  bool ready() const { return texture && surface && output && output8; }

  void upload() {
    // Writes new pixels into the existing texture, so the context's binding at index 0 still holds
    // and nothing in the tree has to change.
    KRTextureReplaceContents(texture, input.data(), size_t(kWidth) * 16, kKRPixelFormat_RGBAFloat, nullptr);
  }
  bool render() {
    const double c0 = threadCPUSeconds();
    bool ok = engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree.get(), surface, KRMakeRect(0, 0, kWidth, kHeight), context.get(), nullptr);
    // Taken before the finish, so the wait for the GPU is left out. Each render overwrites the
    // value; a caller that wants it must read it before the next one.
    hostSeconds = threadCPUSeconds() - c0;
    // Waiting here lets a wall timer around render() cover the GPU's work, and keeps that work out
    // of the read-back that follows.
    KRSurfaceFinish(surface);
    return ok;
  }
  void readBack() { KRSurfaceCopyContentsIntoPixelBuffer(surface, output, nullptr); }
  void readBack8() { KRSurfaceCopyContentsIntoPixelBuffer(surface, output8, nullptr); }
  // Converts what the last readBack() left in the float buffer, so that must have run first. No
  // surface is involved, which separates the cost of the conversion from that of the transfer.
  void convertTo8() {
    size_t rowBytes = 0, rowBytes8 = 0;
    const void* f = KRPixelBufferLockPixels(output, &rowBytes);
    void* b = KRPixelBufferLockPixels(output8, &rowBytes8);
    // Both row lengths come from the locks and not from the width, since a buffer may pad its
    // rows.
    kiron::convertPixels(kKRPixelFormat_RGBAFloat, f, rowBytes, kKRPixelFormat_RGBA8, b, rowBytes8, kWidth, kHeight);
    KRPixelBufferUnlockPixels(output8);
    KRPixelBufferUnlockPixels(output);
  }
};

// GEGL's side: the same chain between a buffer source and a buffer writer.
// Two identical input buffers are swapped every frame so GEGL computes
// anew instead of answering from its caches.
struct GeglFrame {
  const std::vector<float>& input;
  // The member initialisers already call into babl and GEGL, so gegl_init must have run before an
  // object is made; the benchmark sees to that by calling geglReady() first. The format and
  // rectangle stand above the buffers that use them.
  const Babl* format = babl_format("RGBA float");
  GeglRectangle rect{0, 0, kWidth, kHeight};
  GeglBuffer* in[2] = {gegl_buffer_new(&rect, format), gegl_buffer_new(&rect, format)};
  GeglBuffer* out = gegl_buffer_new(&rect, format);
  GeglNode* graph = gegl_node_new();
  GeglNode* source = nullptr;
  GeglNode* sink = nullptr;
  std::vector<float> result;
  int frame = 0;

  GeglFrame(const std::vector<float>& pixels, int ops) : input(pixels), result(pixels.size()) {
    // Both buffers get the same pixels, so swapping them changes the source GEGL sees but not the
    // result.
    for (GeglBuffer* b : in) gegl_buffer_set(b, &rect, 0, format, input.data(), GEGL_AUTO_ROWSTRIDE);
    source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", in[0], nullptr);
    GeglNode* last = source;
    for (int i = 0; i < ops; ++i) {
      GeglNode* node = nullptr;
      switch (i % 4) {
        case 0: node = gegl_node_new_child(graph, "operation", "gegl:invert-linear", nullptr); break;
        case 1:
          node = gegl_node_new_child(graph, "operation", "gegl:levels", "in-low", 0.05, "in-high", 0.95, "out-low", 0.0,
                                     "out-high", 1.0, nullptr);
          break;
        case 2: node = gegl_node_new_child(graph, "operation", "gegl:gamma", "value", 1.1, nullptr); break;
        default:
          node = gegl_node_new_child(graph, "operation", "gegl:exposure", "exposure", 0.1, "black-level", 0.0, nullptr);
          break;
      }
      // Setting a property that an object lacks makes GLib print a warning, so it is looked up
      // first. With the policy at never, a node does not keep its result for the next frame.
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(node), "cache-policy"))
        g_object_set(node, "cache-policy", GEGL_CACHE_POLICY_NEVER, nullptr);
      gegl_node_link(last, node);
      last = node;
    }
    sink = gegl_node_new_child(graph, "operation", "gegl:write-buffer", "buffer", out, nullptr);
    gegl_node_link(last, sink);
  }
  ~GeglFrame() {
    // The graph owns its child nodes, so source, sink and the operations go with it. The buffers
    // were created separately and each needs its own release.
    g_object_unref(graph);
    for (GeglBuffer* b : in) g_object_unref(b);
    g_object_unref(out);
  }
  // Asks for each operation by name, as a GEGL installation may lack some of them; this also needs
  // gegl_init to have run.
  static bool available() {
    for (const char* op : {"gegl:buffer-source", "gegl:write-buffer", "gegl:invert-linear", "gegl:levels",
                           "gegl:gamma", "gegl:exposure"})
      if (!gegl_has_operation(op)) return false;
    return true;
  }

  // Fills the buffer that the next render() will read, as both use frame % 2. With frame at 4, the
  // upload goes to in[0], render() reads in[0] and moves on to 5. Advancing the counter here as
  // well would make the two disagree.
  void upload() { gegl_buffer_set(in[frame % 2], &rect, 0, format, input.data(), GEGL_AUTO_ROWSTRIDE); }
  void render() {
    gegl_node_set(source, "buffer", in[frame % 2], nullptr);
    ++frame;
    // Processing the sink pulls the whole chain and returns once the output buffer is written, so
    // no separate wait is needed, unlike on the engine's side.
    gegl_node_process(sink);
  }
  void readBack() {
    gegl_buffer_get(out, &rect, 1.0, format, result.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  }
};

bool geglReady() {
  // Start-up and configuration happen once per process, on the first call, and the answer is kept
  // for later runs. OpenCL is switched off so that GEGL computes on the CPU with the stated number
  // of threads.
  static const bool ready = [] {
    gegl_init(nullptr, nullptr);
    g_object_set(gegl_config(), "threads", kGeglThreads, "use-opencl", FALSE, nullptr);
    return GeglFrame::available();
  }();
  return ready;
}

void BM_FrameAgainstGegl(benchmark::State& state) {
  const int ops = int(state.range(0));
  if (!geglReady()) return state.SkipWithError("GEGL lacks one of the operations");
  if (!KRSurfaceBeginAccessOnThread(nullptr)) return state.SkipWithError("no GPU access");
  // Declared outside the inner block because both frame objects refer to it until they are
  // destroyed.
  const std::vector<float> input = makeInput();
  {
    EngineFrame engine(input, ops);
    GeglFrame gegl(input, ops);
    // The first render is tried only if all GPU objects exist. It also does the engine's one-time
    // work, so the timed rounds start warm.
    if (!engine.ready() || !engine.render()) {
      state.SkipWithError("engine set-up or first render failed");
    } else {
      gegl.render();  // first frames: plans, compiles, warms caches
      std::vector<double> eRender, gRender, eFull, gFull, eUpload, eDraw, eRead, eRead8, eConvert, eHost, gUpload,
          gRead;
      for (auto _ : state) {
        // The samples come from these rounds, as the benchmark loop itself runs once. Both sides
        // take turns within a round, so a change in the machine's load affects them alike.
        for (int r = 0; r < kRounds; ++r) {
          eRender.push_back(millisecondsOf([&] { engine.render(); }));
          // Read straight after the render-only call, because the render inside the full frame
          // below overwrites it.
          eHost.push_back(1000.0 * engine.hostSeconds);
          gRender.push_back(millisecondsOf([&] { gegl.render(); }));
          double up = 0, draw = 0, read = 0;
          // The outer timer spans all three steps while the inner ones split them up, so the parts
          // of a round add up to slightly less than its full time.
          eFull.push_back(millisecondsOf([&] {
            up = millisecondsOf([&] { engine.upload(); });
            draw = millisecondsOf([&] { engine.render(); });
            read = millisecondsOf([&] { engine.readBack(); });
          }));
          eUpload.push_back(up);
          eDraw.push_back(draw);
          eRead.push_back(read);
          double gUp = 0, gReadBack = 0;
          gFull.push_back(millisecondsOf([&] {
            gUp = millisecondsOf([&] { gegl.upload(); });
            gegl.render();
            gReadBack = millisecondsOf([&] { gegl.readBack(); });
          }));
          gUpload.push_back(gUp);
          gRead.push_back(gReadBack);
          // The surface still holds this round's frame and the float buffer its read-back, so both
          // 8-bit measurements work on finished pixels and stay outside the full-frame time.
          eRead8.push_back(millisecondsOf([&] { engine.readBack8(); }));
          eConvert.push_back(millisecondsOf([&] { engine.convertTo8(); }));
        }
      }
      // Each median is taken on its own, so upload, draw and read-back need not add up exactly to
      // the frame's median.
      const double er = median(eRender), gr = median(gRender), ef = median(eFull), gf = median(gFull);
      state.counters["engine_render_ms"] = er;
      state.counters["gegl_render_ms"] = gr;
      // GEGL's time is on top, so a value above 1 means the engine is faster: 40 ms against 10 ms
      // would give 4.
      state.counters["ratio_render_only"] = gr / er;
      state.counters["engine_frame_ms"] = ef;
      state.counters["gegl_frame_ms"] = gf;
      state.counters["ratio_with_transfers"] = gf / ef;
      state.counters["engine_upload_ms"] = median(eUpload);
      state.counters["engine_draw_in_frame_ms"] = median(eDraw);
      state.counters["engine_host_cpu_ms"] = median(eHost);
      state.counters["engine_readback_ms"] = median(eRead);
      state.counters["engine_readback_8bit_ms"] = median(eRead8);
      state.counters["conversion_float_to_8bit_ms"] = median(eConvert);
      state.counters["gegl_upload_ms"] = median(gUpload);
      state.counters["gegl_readback_ms"] = median(gRead);
      state.SetLabel(std::to_string(ops) + " ops, GEGL on " + std::to_string(kGeglThreads) + " threads");
    }
  }
  // The block above has ended by now, so the engine's textures, surface and buffers are released
  // while access still lasts. A failed set-up or first render comes through here too.
  KRSurfaceEndAccessOnThread(nullptr);
}

}  // namespace

// One iteration covers all rounds, so the time the library prints is that of the whole series; the
// figures per frame are in the counters.
BENCHMARK(BM_FrameAgainstGegl)->Arg(30)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
