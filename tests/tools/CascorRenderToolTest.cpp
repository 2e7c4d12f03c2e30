// cascor-render end to end: the real program on real files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/kiron/KRPixelBuffer.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

ToolRun runTool(const std::string& args) {
  ToolRun r;
  std::string command = std::string(CASCOR_RENDER_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string temp(const char* name) { return std::string(::testing::TempDir()) + name; }
std::string example(const char* name) { return std::string(CASCOR_EXAMPLES) + "/" + name; }

// The 8-bit RGBA pixel at (x, y) of a PNG file.
std::array<int, 4> pixelAt(const std::string& path, int x, int y) {
  KRError err{};
  KRPixelBufferRef pb = KRPixelBufferCreateFromFileAtUTF8Path(path.c_str(), 0, &err);
  EXPECT_NE(pb, nullptr) << path;
  KRErrorClear(&err);
  if (!pb) return {};
  size_t rowBytes = 0;
  auto* base = static_cast<const uint8_t*>(KRPixelBufferLockPixels(pb, &rowBytes));
  const uint8_t* p = base + size_t(y) * rowBytes + size_t(x) * 4;
  std::array<int, 4> px{p[0], p[1], p[2], p[3]};
  KRPixelBufferUnlockPixels(pb);
  KRPixelBufferRelease(pb);
  return px;
}

TEST(CascorRenderTool, RendersADescriptionOntoAnImage) {
  std::string out = temp("negative.png");
  ToolRun r = runTool(example("negative.json") + " -i " + example("ramp.png") + " -o " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  // The ramp is (255·x/63, 255·y/47, 160, 255); its negative keeps alpha at one.
  EXPECT_EQ(pixelAt(out, 0, 0), (std::array<int, 4>{255, 255, 95, 255}));
  EXPECT_EQ(pixelAt(out, 63, 47), (std::array<int, 4>{0, 0, 95, 255}));
}

TEST(CascorRenderTool, PrintsProgramAndPropertiesAndSavesDocuments) {
  std::string doc = temp("swap.cascor");
  ToolRun r = runTool(example("swap-red-blue.plist") + " --print-program --print-properties --save " + doc);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("!!ARBfp1.0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("isPixelIndependent: yes\n"), std::string::npos);
  EXPECT_NE(r.output.find("nodes: 2\npasses: 1\n"), std::string::npos) << r.output;
  std::string out = temp("swap.png");
  r = runTool(doc + " -i " + example("ramp.png") + " -o " + out + " --size 8x4");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(pixelAt(out, 0, 0)[0], 160) << "blue went to red";
}

TEST(CascorRenderTool, ErrorsAreClearAndExitNonZero) {
  std::string bad = temp("bad.json");
  std::ofstream(bad) << "{\"rootNode\": {\"nodeClass\": \"No Such Node\"}}";
  struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "no effect given"},
      {example("negative.json") + " --slider 9=1 -o x.png", 2, "bad slider '9=1'"},
      {example("negative.json") + " --color 1=red -o x.png", 2, "bad colour '1=red'"},
      {example("negative.json") + " --size 0x3 -o x.png", 2, "bad size '0x3'"},
      {example("negative.json"), 2, "nothing to do"},
      {"/nonexistent.cascor -o x.png", 1, "cannot read effect document '/nonexistent.cascor'"},
      {bad + " -o x.png", 1, "unable to create root node for class name 'No Such Node'"},
      {example("negative.json") + " -i /nonexistent.png -o x.png", 1, "cannot read input image '/nonexistent.png'"},
      {"effect.txt -o x.png", 1, "unknown kind of effect"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  ToolRun help = runTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: cascor-render"), std::string::npos);
}

}  // namespace
