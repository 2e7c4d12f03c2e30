// The look-up-table node: loading and normalising files, the lookup buffer,
// copies, documents, and renders on Mesa against the CPU mapping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/FluxelArchiveClasses.h"
#include "nodes/buffered/FluxelBufNode_LUT.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/kiron/KRHalfFloat.h"
#include "tests/buffered/SingleNodeRender.h"

using foundation::Ref;
using foundation::Value;

namespace {

// Follows look-up tables from text files through the node to mapped pixels. A load parses and
// scales the rows into table(), from which the node makes a lookup buffer of half-float values;
// mapColor gives the CPU result that the renders are compared with. A failed load must leave the
// table and path as they were. Documents are tested by archiving and reading back either a real
// node or a writer that stores chosen bytes in place of the table. Each file test works in its own
// temporary directory.
class LUTFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/lut-node-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_TRUE(foundation::FileIO::writeFile(path, text, foundation::FileIO::WriteMode::InPlace, nullptr));
    return path;
  }
  // `rows` rows of `perRow` values, value(row, column).
  template <class F>
  std::string table(const std::string& name, size_t rows, int perRow, F value) {
    std::string text;
    for (size_t r = 0; r < rows; ++r) {
      // Nine significant digits are enough to read the same float back. Each row ends in a space
      // before its line break, so the parser has to accept that too.
      for (int c = 0; c < perRow; ++c) text += foundation::format("%.9g ", double(value(r, c)));
      text += "\n";
    }
    return write(name, text);
  }
  std::string dir;
};

TEST(LUTNode, NormalisationDivisors) {
  struct Case {
    const char* name;
    size_t rows;
    double max;
    int64_t divisor;
  } cases[] = {
      {"8-bit codes", 256, 255, 255},
      {"10-bit codes", 1024, 1023, 1023},
      {"12-bit codes", 4096, 4095, 4095},
      {"1000 rows up to 4000", 1000, 4000, 4000},
      {"0-1 values", 256, 1, 1},
      {"16-bit codes in 256 rows", 256, 65535, 65535},
      {"values all at or below 0", 256, -3, 1},
      {"up to 15 stays", 64, 15, 1},
      {"2^18 rows", 262144, 262143, 262143},
  };
  // In these cases a maximum above 15 becomes the divisor itself, whatever the row count: 1000
  // rows up to 4000 divide by 4000, not by 999 or 4095. Maxima of 15 or less give 1, which leaves
  // 0-1 tables alone and keeps a negative maximum from flipping signs.
  for (const Case& c : cases) EXPECT_EQ(FluxelBufNode_LUT::normalisationDivisor(c.rows, c.max), c.divisor) << c.name;
}

TEST(LUTNode, NewNodeIsTheIdentityInHalves) {
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  ASSERT_EQ(node->parameters().size(), 3u);
  EXPECT_EQ(node->parameters()[1]->name(), "Source file");
  EXPECT_EQ(node->parameters()[2]->name(), "Table values graph");
  EXPECT_EQ(node->parameters()[2]->customView(), node->plotModel());
  const std::vector<float> lookup = node->lookupValues();
  ASSERT_EQ(lookup.size(), 256u * 4);
  // Entry i holds i / 255 rounded to a half, so the expected value takes the same trip through a
  // half and can be compared exactly. Between 0.5 and 1 halves are 1/2048 apart, so most entries
  // are not exactly i / 255.
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(lookup[4 * i], KRFloatFromHalf(KRHalfFromFloat(float(i) / 255.0f)));
  EXPECT_EQ(node->plotModel()->count(), 256u);
  // Each lookup uses t0.x as its coordinate. Red is looked up first because moving green into t0.x
  // overwrites it; blue and alpha then follow the same way.
  EXPECT_EQ(std::string(FluxelBufNode_LUT::plainProgramText()),
            "!!ARBfp1.0\nTEMP t0, c;TEX t0, fragment.texcoord[0], texture[0], RECT;"
            "MAD t0, t0, program.local[0], program.local[2];TEX c.r, t0, texture[1], RECT;MOV t0.x, t0.g;"
            "TEX c.g, t0, texture[1], RECT;MOV t0.x, t0.b;TEX c.b, t0, texture[1], RECT;MOV t0.x, t0.a;"
            "TEX c.a, t0, texture[1], RECT;MOV result.color, c;END");
  std::string clipping = FluxelBufNode_LUT::plainProgramText();
  // Only the last instruction differs, so clipping limits the looked-up colour to 0-1 and not the
  // input. The search includes "result" because earlier MOVs load t0.x.
  clipping.replace(clipping.find("MOV result"), 3, "MOV_SAT");
  EXPECT_EQ(FluxelBufNode_LUT::clippingProgramText(), clipping);
}

TEST_F(LUTFiles, RowWidthsOneToEight) {
  for (int perRow = 1; perRow <= 8; ++perRow) {
    auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
    // Row and column can both be read from a value: row 2, column 3 holds 0.24. The largest is
    // 0.38, so no scaling takes place.
    std::string path = table("w" + std::to_string(perRow) + ".txt", 4, perRow,
                             [](size_t r, int c) { return 0.1f * float(r) + 0.01f * float(c + 1); });
    Ref<foundation::Error> error;
    ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(node->parameters()[1].get(), path, &error));
    const std::vector<float> t = node->table();
    ASSERT_EQ(t.size(), 16u) << perRow;
    for (size_t r = 0; r < 4; ++r) {
      auto v = [&](int c) { return 0.1f * float(r) + 0.01f * float(c + 1); };
      // One or two values per row give a grey from the first; three or more fill red, green and
      // blue. Alpha comes from the fourth value or is 1, and values after the fourth are ignored.
      // A row of 0.21 0.22 becomes 0.21, 0.21, 0.21, 1.
      const float want[4] = {v(0), perRow <= 2 ? v(0) : v(1), perRow <= 2 ? v(0) : v(2), perRow < 4 ? 1.0f : v(3)};
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(t[4 * r + size_t(c)], want[c]) << perRow << " row " << r;
    }
    foundation::Dictionary d = node->descriptionForFileSelectorParameter(node->parameters()[1].get());
    EXPECT_EQ(d["path"].string(), path);
    // The display string has only the file name, while "path" keeps the full path.
    EXPECT_EQ(d["pathDisplayString"].string(), "Original file: w" + std::to_string(perRow) + ".txt");
    EXPECT_EQ(d["descriptionString"].string(), "Look-up table with 4 entries");
  }
}

TEST_F(LUTFiles, CodesAreNormalised) {
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  std::string codes = table("codes.txt", 256, 1, [](size_t r, int) { return float(r); });
  // The largest code is 255, so each value is divided by 255 and the table should match the 0-1
  // file loaded next. The load also works with no parameter and no error to fill in.
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, codes, nullptr));
  std::vector<float> a = node->lookupValues();
  std::string unit = table("unit.txt", 256, 1, [](size_t r, int) { return float(r) / 255.0f; });
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, unit, nullptr));
  std::vector<float> b = node->lookupValues();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-3) << i;
  // 255 / 255 is 1, which a half holds exactly, so the top entry needs no tolerance.
  EXPECT_EQ(a[4 * 255], 1.0f);
}

TEST_F(LUTFiles, LongTablesAreResampledKeepingTheirEnds) {
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  std::string path = table("long.txt", 3000, 3, [](size_t r, int c) { return std::sin(double(r) * 0.01 + c) * 0.5 + 0.5; });
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, nullptr));
  // The table keeps all 3000 rows; only the lookup buffer is cut to 2048 entries.
  const std::vector<float> t = node->table();
  const std::vector<float> l = node->lookupValues();
  ASSERT_EQ(node->lookupWidth(), 2048u);
  EXPECT_EQ(node->plotModel()->count(), 2048u);
  for (int c = 0; c < 4; ++c) {
    // The first and last entries must be the first and last rows, rounded to halves but not
    // blended with their neighbours.
    EXPECT_EQ(l[size_t(c)], KRFloatFromHalf(KRHalfFromFloat(t[size_t(c)])));
    EXPECT_EQ(l[4 * 2047 + size_t(c)], KRFloatFromHalf(KRHalfFromFloat(t[4 * 2999 + size_t(c)])));
  }
  // Entry j samples the table at j (rows - 1) / (w - 1).
  const double x = 1000.0 * 2999 / 2047;
  // x is about 1465.07, so entry 1000 mixes rows 1465 and 1466 with weights of about 0.93 and
  // 0.07.
  const size_t i = size_t(x);
  const double want = t[4 * i] * (1 - (x - double(i))) + t[4 * (i + 1)] * (x - double(i));
  EXPECT_NEAR(l[4 * 1000], want, 1e-3);

  // With one row, the spacing formula above would divide by zero. The single entry answers for any
  // input, so a red of 0.9 maps to 0.25.
  std::string one = write("one.txt", "0.25\n");
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, one, nullptr));
  EXPECT_EQ(node->lookupWidth(), 1u);
  EXPECT_EQ(node->mapColor(KRMakeRGBA(0.9, 0.1, 0.5, 1)).r, 0.25);
}

TEST_F(LUTFiles, RefusedFilesKeepTheTable) {
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  const std::vector<float> before = node->table();
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did so
  // would hang here instead of failing.
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir + "/big.txt";
  int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Extends the file to one byte over the limit without writing its contents.
  ASSERT_EQ(::ftruncate(fd, off_t(FluxelBufNode_LUT::kMaximumFileBytes) + 1), 0);
  ::close(fd);
  // The first row sets a width of two, and the second row stops after one value.
  std::string bad = write("bad.txt", "0 0\n1\n");
  for (const std::string& path : {dir, fifo, big, bad, dir + "/missing.txt"}) {
    Ref<foundation::Error> error;
    EXPECT_FALSE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, &error)) << path;
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(node->table(), before) << path;
    EXPECT_FALSE(node->path()) << path;
  }
  Ref<foundation::Error> error;
  // This load goes through the parameter, and the parser's message has to come back through it
  // unchanged. Lines are counted from 1.
  EXPECT_FALSE(node->parameters()[1]->loadFileFromPath(bad, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Parse error on line 2: Expected number value but got line break");
}

TEST_F(LUTFiles, CopiesKeepThePathAndShareTheBuffer) {
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  std::string path = table("t.txt", 4, 3, [](size_t r, int c) { return float(r + c) * 0.1f; });
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, nullptr));
  Ref<FluxelNode> c = node->copy();
  auto* copied = static_cast<FluxelBufNode_LUT*>(c.get());
  EXPECT_EQ(copied->path(), path);
  EXPECT_EQ(copied->table(), node->table());
  EXPECT_EQ(copied->lookupValues(), node->lookupValues());
  EXPECT_EQ(copied->descriptionForFileSelectorParameter(nullptr)["descriptionString"].string(),
            "Look-up table with 4 entries");
}

// Writes a chosen "LUT::floatBuffer" (none: the key left out); decodes as
// the look-up-table node does.
class LUTBlobWriter : public FluxelBufNode_LUT {
 public:
  explicit LUTBlobWriter(FluxelNodeInit init) : FluxelBufNode_LUT(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // Naming the look-up-table class as the parent lets the archived object be read back as one.
    static const FluxelNodeClass k = FluxelNodeClass::describe<LUTBlobWriter>(
        "LUTTestBlobWriter", &FluxelBufNode_LUT::classDescriptor(), {}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<LUTBlobWriter> make() {
    // The ports are set up here by hand, since the writer does not go through
    // FluxelBufNode_LUT::create.
    auto node = makeWithDesignatedInit<LUTBlobWriter>(
        "writer", kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
    auto lut = FluxelBufNode_LUT::create("template", nullptr);
    // Parameters are copied from a throwaway look-up-table node, so the writer has the same ones
    // in the same order without sharing objects.
    for (auto& p : lut->parameters()) node->appendParameter(p->copy());
    return node;
  }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    // Calls FluxelNode directly and skips the look-up-table node's own encoding. Otherwise the
    // real table would be stored too, and a missing key could not be tested.
    FluxelNode::encodeWithCoder(coder);
    if (blob) coder.encodeObject(*blob, "LUT::floatBuffer");
  }
  // An unset value leaves the key out, while a set value holding empty data writes an empty entry;
  // the two are separate cases.
  std::optional<Value> blob;
};

Ref<FluxelBufNode_LUT> roundTrip(FluxelNode* node) {
  FluxelArchiveClasses::registerOnce();
  // The unarchiver has to know the writer's class before it can create one from the document.
  FluxelArchiveClasses::registerNodeClass(LUTBlobWriter::classDescriptor());
  Ref<foundation::Error> error;
  auto bytes = foundation::KeyedArchiver::archivedDataWithRootObject(Value(Ref<FluxelNode>(node)), &error);
  EXPECT_TRUE(bytes);
  auto value = foundation::KeyedUnarchiver::unarchiveObjectWithData(*bytes, &error);
  EXPECT_TRUE(value) << (error ? error->localizedDescription() : "");
  // The returned Ref keeps the node alive after the decoded value goes out of scope.
  return value ? Ref<FluxelBufNode_LUT>(value->asObject<FluxelBufNode_LUT>()) : nullptr;
}

TEST_F(LUTFiles, DocumentsKeepTheTableBitForBit) {
  CascorRegisterNodeClasses();
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  // Fractions that floats cannot hold exactly, some of them negative, make any rounding on the way
  // through the document show. The largest is about 0.49, so the file is not scaled.
  std::string path = table("t.txt", 5, 4, [](size_t r, int c) { return 0.1234567f * float(r) - 0.3f * float(c); });
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, nullptr));
  Ref<FluxelBufNode_LUT> back = roundTrip(node.get());
  ASSERT_TRUE(back);
  // Comparing bytes is stricter than comparing floats, which treats 0 and -0 as equal.
  EXPECT_EQ(std::memcmp(back->table().data(), node->table().data(), node->table().size() * 4), 0);
  EXPECT_EQ(back->table().size(), node->table().size());
  EXPECT_EQ(back->path(), path);
  // The decoded node's graph parameter must show that node's own plot model.
  EXPECT_EQ(back->parameters()[2]->customView(), back->plotModel());
  EXPECT_EQ(back->lookupWidth(), 5u);
}

TEST_F(LUTFiles, MalformedStoredTablesReadAsTheIdentity) {
  CascorRegisterNodeClasses();
  auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
  const std::vector<float> identity = node->table();
  std::string path = table("t.txt", 3, 4, [](size_t r, int c) { return 0.25f * float(r + c); });
  ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, nullptr));
  // This table differs from the identity, so a case shows whether the stored rows were kept or
  // replaced.
  const std::vector<float> loaded = node->table();
  float nan = std::numeric_limits<float>::quiet_NaN();
  // One row is four floats, or 16 bytes. The first becomes NaN and the others stay 0, so a single
  // bad value is enough to reject the table.
  foundation::Data nanRow(16, 0);
  std::memcpy(nanRow.data(), &nan, 4);
  struct Case {
    const char* name;
    std::optional<Value> blob;  // none removes the key
    std::vector<float> want;
  };
  // Three whole rows take 48 bytes and five stray bytes follow. The remainder is dropped and the
  // three rows are kept.
  foundation::Data ragged(16 * 3 + 5);
  std::memcpy(ragged.data(), loaded.data(), 48);
  const std::vector<Case> cases = {
      {"missing", std::nullopt, identity},
      {"empty", Value(foundation::Data()), identity},
      {"not data", Value("text"), identity},
      {"non-finite", Value(nanRow), identity},
      {"ragged keeps whole rows", Value(ragged), loaded},
  };
  for (const Case& c : cases) {
    auto writer = LUTBlobWriter::make();
    writer->blob = c.blob;
    Ref<FluxelBufNode_LUT> back = roundTrip(writer.get());
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->table(), c.want) << c.name;
  }
}

class LUTRender : public SingleNodeRender {};

TEST_F(LUTRender, MatchesTheCPUMapping) {
  const int w = 16, h = 2;
  kirontest::Pixels px(size_t(4 * w * h));
  // Each seventh value is raised by a tenth, which takes some inputs past the end of the table:
  // value 63 is 1.1.
  for (size_t i = 0; i < px.size(); ++i) px[i] = float(i % 32) / 31.0f * (i % 7 == 0 ? 1.1f : 1.0f);
  setImage(w, h, px);
  char tmpl[] = "/tmp/lut-render-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string text;
  // Red runs from -0.2 to 1.2, so clipping changes the result; green is curved and blue falls. The
  // maximum of 1.2 is too small to cause scaling, and with three columns alpha is 1.
  for (int r = 0; r < 300; ++r)
    text += foundation::format("%f %f %f\n", -0.2 + 1.4 * r / 299.0, std::sqrt(r / 299.0), 1.0 - r / 299.0);
  std::string path = std::string(tmpl) + "/t.txt";
  ASSERT_TRUE(foundation::FileIO::writeFile(path, text, foundation::FileIO::WriteMode::InPlace, nullptr));
  for (bool loaded : {false, true})
    for (bool clip : {false, true}) {
      auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
      if (loaded) {
        ASSERT_TRUE(node->fileSelectorParameterShouldLoadFileFromPath(nullptr, path, nullptr));
      }
      node->parameters()[0]->setBoolValue(clip);
      build(node);
      ASSERT_TRUE(render());
      kirontest::Pixels want(px.size());
      for (size_t i = 0; i < px.size(); i += 4) {
        // The CPU mapping follows the node's clip setting too, so one comparison serves both
        // programs.
        KRRGBA m = node->mapColor(KRMakeRGBA(px[i], px[i + 1], px[i + 2], px[i + 3]));
        want[i] = float(m.r), want[i + 1] = float(m.g), want[i + 2] = float(m.b), want[i + 3] = float(m.a);
      }
      const std::string what = std::string(loaded ? "loaded" : "identity") + (clip ? " clipped" : "");
      expectPixels(want, what, 2e-3);
      // The expected pixels above come from the node itself. The identity table allows a check
      // that does not depend on mapColor: an input of 1.1 must come out as 1.
      if (!loaded) {
        kirontest::Pixels clamped = px;  // the identity table holds at its ends
        for (float& v : clamped) v = std::min(1.0f, std::max(0.0f, v));
        expectPixels(clamped, what + " is the input", 1e-3);
      }
    }
  std::system((std::string("rm -rf '") + tmpl + "'").c_str());
}

}  // namespace

#include "nodes/operators/FluxelConvNode_Color.h"

namespace {

TEST_F(LUTRender, MapsAConstantInputOnTheCPU) {
  // Eight pixels of four channels. The node is fed by the colour node below, so the 0.5 in this
  // image must not appear in the result.
  setImage(4, 2, kirontest::Pixels(32, 0.5f));
  for (bool clip : {false, true}) {
    auto node = FluxelBufNode_LUT::create("Look-Up Table", nullptr);
    std::vector<float> t(4 * 3);
    // Red holds -0.5, 0.3 and 1.1 in the three entries, and each later channel is 0.1 higher, so
    // swapped channels would show.
    for (size_t r = 0; r < 3; ++r)
      for (size_t c = 0; c < 4; ++c) t[4 * r + c] = -0.5f + 0.8f * float(r) + 0.1f * float(c);  // beyond 0-1
    ASSERT_TRUE(node->setTable(t));
    node->parameters()[0]->setBoolValue(clip);
    auto colour = FluxelConvNode_Color::create("Color", nullptr);
    colour->setRedGreenBlueAlpha(0.25f, 0.75f, 1.0f, 0.5f);
    // The tree is put together here rather than by build(), because the input comes from a second
    // node.
    tree = FluxelTree::create();
    link(colour.get(), node.get());
    rendertest::finish(tree.get(), {node.get(), colour.get()}, node.get());
    held = node;
    feederHeld = colour;
    ASSERT_TRUE(render());
    const KRRGBA m = node->mapColor(KRMakeRGBA(0.25, 0.75, 1.0, 0.5));
    // Red 0.25 falls at 0.25 x 2 = 0.5 in a three-entry table, halfway between -0.5 and 0.3, which
    // gives -0.1. Clipping would make that 0, so this is checked only without it.
    if (!clip) EXPECT_NEAR(m.r, -0.5 + 0.8 * 0.5, 1e-3);  // halfway between entries 0 and 1
    kirontest::Pixels want;
    for (int i = 0; i < 8; ++i) want.insert(want.end(), {float(m.r), float(m.g), float(m.b), float(m.a)});
    // The tolerance is much tighter than for the image renders, since a constant colour is mapped
    // by the same CPU code and not sampled from a texture.
    expectPixels(want, clip ? "constant, clipped" : "constant", 1e-6);
  }
}

}  // namespace
