// cascor-render end to end: the real program on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kiron/KRPixelBuffer.h"
#include "tests/support/TestTempFolder.h"

namespace {

// status is the exit code, or -1 when the command could not be started or did not exit normally,
// so a failed launch can never pass for one of the codes 0, 1 or 2 that the tests expect.
struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs a shell command line, with its standard error.
ToolRun runCommand(const std::string& line) {
  ToolRun r;
  // The redirection goes last, so it also covers a whole sh -c "..." line, and error messages
  // arrive in the same string as the normal output.
  std::string command = line + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  // The pipe is read to its end before pclose waits. Waiting first could hang, because a child
  // with more output than the pipe holds would block on its write.
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The arguments reach the shell unquoted, so callers pass one string of words that the shell
// splits. Anything the shell treats specially must already be quoted in args.
ToolRun runTool(const std::string& args) { return runCommand(std::string(CASCOR_RENDER_TOOL) + " " + args); }

// The folder is shared by all tests of the process, so using a name again means overwriting the
// earlier file.
std::string temp(const char* name) { return cascor_test::testTempPath(name); }
std::string example(const char* name) { return std::string(CASCOR_EXAMPLES) + "/" + name; }

// The 8-bit RGBA pixel at (x, y) of a PNG file.
std::array<int, 4> pixelAt(const std::string& path, int x, int y) {
  KRError err{};
  KRPixelBufferRef pb = KRPixelBufferCreateFromFileAtUTF8Path(path.c_str(), 0, &err);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return one. On a failed load the test is marked failed and the caller gets four zeros.
  EXPECT_NE(pb, nullptr) << path;
  KRErrorClear(&err);
  if (!pb) return {};
  size_t rowBytes = 0;
  auto* base = static_cast<const uint8_t*>(KRPixelBufferLockPixels(pb, &rowBytes));
  // Rows are stepped by rowBytes, not by width times 4, since a row may carry padding. x and y are
  // not checked against the image size, so callers must stay inside it.
  const uint8_t* p = base + size_t(y) * rowBytes + size_t(x) * 4;
  // The bytes are copied out before the unlock and release, after which p must not be used. As int
  // they also print as numbers, not characters, when a comparison fails.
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
  // At the far corner the ramp is (255·63/63, 255·47/47, 160), that is (255, 255, 160), so the
  // negative is (0, 0, 255 - 160 = 95).
  EXPECT_EQ(pixelAt(out, 63, 47), (std::array<int, 4>{0, 0, 95, 255}));
}

TEST(CascorRenderTool, PrintsProgramAndPropertiesAndSavesDocuments) {
  std::string doc = temp("swap.cascor");
  // Neither -i nor -o is given: printing or saving alone counts as something to do, unlike the
  // bare description in the error cases below.
  ToolRun r = runTool(example("swap-red-blue.plist") + " --print-program --print-properties --save " + doc);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("!!ARBfp1.0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("isPixelIndependent: yes\n"), std::string::npos);
  EXPECT_NE(r.output.find("nodes: 2\npasses: 1\n"), std::string::npos) << r.output;
  std::string out = temp("swap.png");
  r = runTool(doc + " -i " + example("ramp.png") + " -o " + out + " --size 8x4");
  ASSERT_EQ(r.status, 0) << r.output;
  // The ramp's blue is 160 at every pixel, so the expected red does not depend on how the 8x4
  // output maps onto the larger input.
  EXPECT_EQ(pixelAt(out, 0, 0)[0], 160) << "blue went to red";
}

TEST(CascorRenderTool, ErrorsAreClearAndExitNonZero) {
  std::string bad = temp("bad.json");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool reads it.
  std::ofstream(bad) << "{\"rootNode\": {\"nodeClass\": \"No Such Node\"}}";
  std::string junk = temp("junk.cascor");
  std::ofstream(junk) << "this is no document";
  // Status 2 stands for a command line that cannot be used, 1 for an effect or input that fails
  // once the options are read. The number cases fix the grammar: sizes and indices take no
  // exponent or decimal point, and a colour with two components, a fifth one or a trailing comma
  // is refused.
  struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "no effect given"},
      {example("negative.json") + " --slider 9=1 -o x.png", 2, "bad slider '9=1'"},
      {example("negative.json") + " --color 1=red -o x.png", 2, "bad colour '1=red'"},
      {example("negative.json") + " --size 0x3 -o x.png", 2, "bad size '0x3'"},
      {example("negative.json") + " --size 1e3x1e3 -o x.png", 2, "bad size '1e3x1e3'"},
      {example("negative.json") + " --size 64.0x48 -o x.png", 2, "bad size '64.0x48'"},
      {example("negative.json") + " --color 1=0.1,0.2,0.3,0.4,junk -o x.png", 2,
       "bad colour '1=0.1,0.2,0.3,0.4,junk'"},
      {example("negative.json") + " --color 1=0.1,0.2,0.3,0.4, -o x.png", 2, "bad colour '1=0.1,0.2,0.3,0.4,'"},
      {example("negative.json") + " --color 1=0.1,0.2 -o x.png", 2, "bad colour '1=0.1,0.2'"},
      {example("negative.json") + " --slider 1e0=1 -o x.png", 2, "bad slider '1e0=1'"},
      {example("negative.json"), 2, "nothing to do"},
      {"/nonexistent.cascor -o x.png", 1, "cannot read effect document '/nonexistent.cascor'"},
      {bad + " -o x.png", 1, "unable to create root node for class name 'No Such Node'"},
      {junk + " -o x.png", 1, "unable to create Cascor tree from data: data is not a well-formed XML property list"},
      {example("negative.json") + " -i /nonexistent.png -o x.png", 1, "cannot read input image '/nonexistent.png'"},
      {"effect.txt -o x.png", 1, "unknown kind of effect"},
  };
  for (const auto& c : cases) {
    ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  // Asking for help is a success, while the empty command line in the first case above exits with
  // 2.
  ToolRun help = runTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: cascor-render"), std::string::npos);
}

// Reads the file's exact bytes. A file that cannot be opened gives an empty string, not an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Outputs are never destroyed: special files are refused, a write stopped by
// the file-size limit (as by a full disk) keeps the good file, a link to the
// output is kept.
TEST(CascorRenderTool, OutputsAreNeverDestroyed) {
  const std::string render = example("negative.json") + " -i " + example("ramp.png");
  struct {
    std::string args;
    int status;
    const char* message;
  } refusals[] = {
      {render + " -o /dev/null", 1, "cannot write '/dev/null': it is a device"},
      {example("negative.json") + " --save /dev/null", 1, "cannot write '/dev/null': it is a device"},
      {render + " -o " + cascor_test::testTempFolder(), 1, "it is a folder"},
      {render + " -o x.png --png-compression 10", 2, "bad PNG compression '10'"},
  };
  for (const auto& c : refusals) {
    ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  // Checks that the refused writes left the device in place: had the output been renamed over it,
  // it would now be a regular file.
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const std::string png = temp("kept.png"), doc = temp("kept.cascor");
  // The good image is written with compression 9 and later ones with 0, so a replaced file shows
  // up as different bytes even though its pixels are the same.
  ToolRun good = runTool(render + " -o " + png + " --save " + doc + " --png-compression 9");
  ASSERT_EQ(good.status, 0) << good.output;
  const std::string goodPNG = contents(png), goodDoc = contents(doc);
  // The document must be larger than the 512-byte limit used below, or the limited save would fit
  // and succeed.
  ASSERT_GT(goodDoc.size(), 512u);
  // At most 512 bytes per file (the uncompressed image takes 12 KB), SIGXFSZ
  // ignored so the write fails instead.
  ToolRun limited = runCommand("sh -c \"ulimit -f 1; trap '' XFSZ; exec " + std::string(CASCOR_RENDER_TOOL) + " " +
                            render + " -o " + png + " --png-compression 0\"");
  EXPECT_EQ(limited.status, 1) << limited.output;
  EXPECT_NE(limited.output.find("File too large"), std::string::npos) << limited.output;
  // The trap comes before exec because an ignored signal stays ignored in the program that
  // replaces the shell. The limit applies to files, not to the pipe, so the error message still
  // gets through.
  ToolRun limitedSave = runCommand("sh -c \"ulimit -f 1; trap '' XFSZ; exec " + std::string(CASCOR_RENDER_TOOL) + " " +
                                example("swap-red-blue.plist") + " --save " + doc + "\"");
  EXPECT_EQ(limitedSave.status, 1) << limitedSave.output;
  EXPECT_EQ(contents(png), goodPNG) << "the good image is kept";
  EXPECT_EQ(contents(doc), goodDoc) << "the good document is kept";

  const std::string link = temp("link-to-kept.png");
  // symlink fails if the name already exists, so any leftover is removed first. The result is
  // ignored, since normally there is nothing to remove.
  unlink(link.c_str());
  ASSERT_EQ(symlink(png.c_str(), link.c_str()), 0);
  ToolRun viaLink = runTool(render + " -o " + link + " --png-compression 0");
  ASSERT_EQ(viaLink.status, 0) << viaLink.output;
  // lstat looks at the link itself; stat would follow it and report the image behind it.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  EXPECT_NE(contents(png), goodPNG) << "its target was replaced (uncompressed this time)";
  EXPECT_EQ(pixelAt(png, 63, 47), (std::array<int, 4>{0, 0, 95, 255}));
}

// The accepted counterpart of the bad-value cases: three or four colour components, a leading plus
// sign and a negative fraction. Only the exit status is checked, not the pixels.
TEST(CascorRenderTool, AcceptsWellFormedColoursSizesAndSliders) {
  std::string out = temp("accepted.png");
  ToolRun r = runTool(example("negative.json") + " --color 1=0.1,0.2,0.3,0.4 --color 2=+1,0,0.5 --slider 2=-0.25" +
                      " --size 16x8 -o " + out);
  EXPECT_EQ(r.status, 0) << r.output;
}

// An unknown class up the chain drops that node and those above it with a message, whereas an
// unknown root class is an error with status 1. Had the upper Invert been kept, the two would
// cancel out and (0, 0) would show the ramp's own (0, 0, 160, 255).
TEST(CascorRenderTool, PrintsEachSkippedDescriptionEntryAndStillRenders) {
  std::string description = temp("skipping.json");
  std::ofstream(description) << "{\"rootNode\": {\"nodeClass\": \"Invert\", \"upstreamNode\": "
                                "{\"nodeClass\": \"No Such Node\", \"upstreamNode\": {\"nodeClass\": \"Invert\"}}}}";
  std::string out = temp("skipping.png");
  ToolRun r = runTool(description + " -i " + example("ramp.png") + " -o " + out + " --print-properties");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("skipped the node of class 'No Such Node' up the chain: no node class of that name"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("skipped the node of class 'Invert' up the chain: it is above a skipped node"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("nodes: 2\n"), std::string::npos) << r.output;  // the source and the one Invert
  EXPECT_EQ(pixelAt(out, 0, 0), (std::array<int, 4>{255, 255, 95, 0}));  // inverted once, alpha too
}

TEST(CascorRenderTool, ADescriptionAndItsSavedDocumentRenderAlike) {
  // Inputs: the ramp as source clip and Image 1, its negative as Image 2.
  const std::string negative = temp("negative-ramp.png");
  ToolRun made = runTool(example("negative.json") + " -i " + example("ramp.png") + " -o " + negative);
  ASSERT_EQ(made.status, 0) << made.output;
  // The order of the -i options matters: the first is the source clip, the second Image 1 and the
  // third Image 2.
  const std::string inputs = " -i " + example("ramp.png") + " -i " + example("ramp.png") + " -i " + negative;
  // Each case picks an item other than the first and supplies a different value for item 1, so
  // reading the wrong one shows. Slider 3 at 0.7 gives 0.7·255 = 178.5, stored as 179, where
  // slider 1 at 0.2 would give 51. The colour has no fourth component, and its alpha comes out as
  // 255.
  struct {
    const char* nodeClass;
    const char* parameter;
    int item;
    const char* values;
    std::array<int, 4> origin;  // the pixel at (0, 0)
  } cases[] = {
      {"Slider", "Host slider", 3, " --slider 1=0.2 --slider 3=0.7", {179, 179, 179, 179}},
      {"Color Picker", "Host picker", 2, " --color 1=0.2,0.2,0.2 --color 2=0.7,0.6,0.5", {179, 153, 128, 255}},
      {"Image", "Image input", 3, "", {255, 255, 95, 255}},  // "Image 2"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nodeClass);
    // The names are reused by each case. The asserts on the exit status end the test before files
    // left by an earlier case could be compared.
    const std::string description = temp("host-value.json"), document = temp("host-value.cascor");
    std::ofstream(description) << "{\"rootNode\": {\"nodeClass\": \"" << c.nodeClass
                               << "\", \"paramValues\": [{\"name\": \"" << c.parameter
                               << "\", \"selectedItem\": " << c.item << "}]}}";
    ToolRun saved = runTool(description + " --save " + document);
    ASSERT_EQ(saved.status, 0) << saved.output;
    const std::string a = temp("from-description.png"), b = temp("from-document.png");
    ToolRun r1 = runTool(description + inputs + c.values + " --print-program -o " + a);
    ToolRun r2 = runTool(document + inputs + c.values + " --print-program -o " + b);
    ASSERT_EQ(r1.status, 0) << r1.output;
    ASSERT_EQ(r2.status, 0) << r2.output;
    // The output holds the printed program, so this compares the generated code as well as the
    // pixels checked below.
    EXPECT_EQ(r1.output, r2.output);
    EXPECT_EQ(pixelAt(a, 0, 0), c.origin);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 47}, std::pair{20, 30}})
      EXPECT_EQ(pixelAt(a, x, y), pixelAt(b, x, y));
  }
}

TEST(CascorRenderTool, CineonAndLabProgramsWritePlainLiteralsAndRender) {
  struct {
    const char* nodeClass;
    const char* line;
  } cases[] = {
      {"Cineon to Linear", ", 10.0, "},
      {"L*a*b* to XYZ", ".x, 3.0; \n"},
  };
  for (const auto& c : cases) {
    const std::string description = temp("literal.json");
    std::ofstream(description) << "{\"rootNode\": {\"nodeClass\": \"" << c.nodeClass << "\"}}";
    ToolRun r = runTool(description + " -i " + example("ramp.png") + " --print-program -o " + temp("literal.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    // A number written as a braced vector with a component suffix would contain "}.x"; the
    // programs must hold the bare number instead.
    EXPECT_EQ(r.output.find("}.x"), std::string::npos) << r.output;
  }
}

}  // namespace

namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(CascorRenderTool, LoadsATableIntoALookUpTableAndKeepsItInTheDocument) {
  const std::string effect = temp("lut.json"), table = temp("invert.txt"), doc = temp("lut.cascor");
  const std::string first = temp("lut-first.png"), again = temp("lut-again.png");
  writeText(effect, R"({"rootNode": {"nodeClass": "Look-Up Table", "name": "lut"}})");
  std::string rows;
  // Row i holds 255 - i, so code 0 maps to 255 and the ramp's blue, 160, maps to 95. The result
  // should match the negative example.
  for (int i = 0; i < 256; ++i) rows += std::to_string(255 - i) + "\n";  // 8-bit codes, inverted
  writeText(table, rows);
  ToolRun r = runTool(effect + " --load-file lut=" + table + " --save " + doc + " -i " + example("ramp.png") + " -o " + first);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(pixelAt(first, 0, 0), (std::array<int, 4>{255, 255, 95, 255}));
  EXPECT_EQ(pixelAt(first, 63, 47), (std::array<int, 4>{0, 0, 95, 255}));
  // With the table deleted, and no --load-file in the next run, the values can only come from the
  // saved document.
  ASSERT_EQ(::unlink(table.c_str()), 0);
  r = runTool(doc + " -i " + example("ramp.png") + " -o " + again);
  ASSERT_EQ(r.status, 0) << r.output;
  for (int y : {0, 20, 47})
    for (int x : {0, 31, 63}) EXPECT_EQ(pixelAt(again, x, y), pixelAt(first, x, y)) << x << ", " << y;

  const std::string bad = temp("bad.txt");
  writeText(bad, "0 0\n1\n");
  r = runTool(effect + " --load-file lut=" + bad + " -o " + temp("unused.png"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Parse error on line 2: Expected number value but got line break"), std::string::npos)
      << r.output;
  r = runTool(effect + " --load-file nobody=" + bad + " -o " + temp("unused.png"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("no node named 'nobody'"), std::string::npos) << r.output;
  // Without "=" the option itself is malformed, so the status is 2, not the 1 of a bad table or an
  // unknown node name.
  EXPECT_EQ(runTool(effect + " --load-file lut -o " + temp("unused.png")).status, 2);
}

TEST(CascorRenderTool, RendersCropAndTheLinearCurveByClassName) {
  const std::string effect = temp("crop.json"), out = temp("crop.png");
  writeText(effect, R"({"rootNode": {"nodeClass": "Crop", "paramValues": [{"name": "Left", "value": 0.5}],
                        "upstreamNode": {"nodeClassName": "FluxelOpNode_LinearSegCurve"}}})");
  ToolRun r = runTool(effect + " -i " + example("ramp.png") + " -o " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  // Left at 0.5 removes the left half of the 64 columns: x = 0 becomes transparent black, while x
  // = 63 keeps the ramp's red of 255 and blue of 160.
  EXPECT_EQ(pixelAt(out, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));  // cropped
  EXPECT_EQ(pixelAt(out, 63, 0)[0], 255);                            // the input, unchanged
  EXPECT_EQ(pixelAt(out, 63, 0)[2], 160);
}

}  // namespace
