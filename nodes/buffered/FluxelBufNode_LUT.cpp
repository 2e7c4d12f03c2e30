/*
 * Applies a loaded table to an image, each channel looked up on its own with linear interpolation.
 * Every new table, whether the default ramp, a parsed file or one read from a document, goes
 * through setTable, which builds the half-float lookup buffer, publishes it under the lock and
 * redraws the plot. Rendering maps a constant input on the CPU through mapColor; otherwise it
 * retains the current buffer and draws with one of two fragment programs. The full table is kept
 * beside the resampled lookup, so saving loses no rows. The plot model has to be in place before
 * setTable runs, or the curve is not drawn.
 */
#include "nodes/buffered/FluxelBufNode_LUT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelParameter.h"
#include "nodes/buffered/FluxelLUTParser.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRHalfFloat.h"
#include "platform/kiron/KRImageScale.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTextureArray.h"

using foundation::Ref;
using foundation::Value;

namespace {

// Keys of the saved document: encodeWithCoder and initWithCoder must agree on them, and a changed
// key makes tables in existing documents unreadable.
const char* const kPathKey = "LUT::path";
const char* const kDescriptionKey = "LUT::description";
const char* const kFloatBufferKey = "LUT::floatBuffer";

// Each channel, scaled to the table's texel centres (v (w - 1) + 0.5), is
// looked up in the same channel of the table texture.
const char kPlainProgram[] =
    "!!ARBfp1.0\nTEMP t0, c;TEX t0, fragment.texcoord[0], texture[0], RECT;"
    "MAD t0, t0, program.local[0], program.local[2];TEX c.r, t0, texture[1], RECT;MOV t0.x, t0.g;"
    "TEX c.g, t0, texture[1], RECT;MOV t0.x, t0.b;TEX c.b, t0, texture[1], RECT;MOV t0.x, t0.a;"
    "TEX c.a, t0, texture[1], RECT;MOV result.color, c;END";
// The same lookups as the plain program, but MOV_SAT clamps the result to 0-1. The clamp comes
// after the table, so it limits what the table returns and not what goes in. Red must be looked up
// first: t0.x is the table coordinate, and each following channel is moved into it, overwriting
// red.
const char kClippingProgram[] =
    "!!ARBfp1.0\nTEMP t0, c;TEX t0, fragment.texcoord[0], texture[0], RECT;"
    "MAD t0, t0, program.local[0], program.local[2];TEX c.r, t0, texture[1], RECT;MOV t0.x, t0.g;"
    "TEX c.g, t0, texture[1], RECT;MOV t0.x, t0.b;TEX c.b, t0, texture[1], RECT;MOV t0.x, t0.a;"
    "TEX c.a, t0, texture[1], RECT;MOV_SAT result.color, c;END";

// "/luts/film.lut" gives "film.lut"; a path without a slash comes back whole, and one ending in a
// slash gives an empty string.
std::string lastPathComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The argument order matters for NaN: max(0, NaN) yields its first argument, so NaN becomes 0
// instead of passing through.
float clip01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

const FluxelNodeClass& FluxelBufNode_LUT::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_LUT>(
      "FluxelBufNode_LUT", &FluxelNode::classDescriptor(),
      {.displayName = "Look-Up Table",
       .category = "Image",
       .description = "Applies a curve-style operation using table data loaded from a file.",
       .iconName = "nodeicon_curves_rgba",
       .requiresBufferedRendering = true},
      [](const std::string& name, FluxelTree* tree) -> Ref<FluxelNode> { return create(name, tree); });
  return k;
}

// The parameters are appended in the order of kClip, kSourceFile and kGraph, because rendering and
// decoding fetch them by index. The plot model is made before setTable so that the default ramp is
// drawn into it.
Ref<FluxelBufNode_LUT> FluxelBufNode_LUT::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_LUT>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  node->appendParameter(FluxelParameter::clipToStandardRangeParamWithOwner(node.get()));
  node->appendParameter(FluxelParameter::makeFileSelector("Source file", node.get(), {"txt", "lut"}));
  node->plot_ = foundation::make<FluxelLUTPlotModel>();
  node->appendParameter(FluxelParameter::makeCustomWithView("Table values graph", node.get(), node->plot_));
  node->setTable(defaultTable());
  return node;
}

// The node gives up its own reference to the lookup buffer; a copy that shares the buffer holds
// another one. The shaders belong to this node alone, since copy() does not pass them on.
FluxelBufNode_LUT::~FluxelBufNode_LUT() {
  KRPixelBufferRelease(pixbuf_);
  KRShaderRelease(shader_);
  KRShaderRelease(clippingShader_);
}

const char* FluxelBufNode_LUT::plainProgramText() { return kPlainProgram; }
const char* FluxelBufNode_LUT::clippingProgramText() { return kClippingProgram; }

// The identity ramp: 256 rows with entry i at i / 255, so the first is 0, the last is exactly 1,
// and interpolating between entries returns the input.
std::vector<float> FluxelBufNode_LUT::defaultTable() {
  std::vector<float> t(256 * 4);
  for (size_t i = 0; i < 256; ++i)
    for (size_t c = 0; c < 4; ++c) t[4 * i + c] = float(i) / 255.0f;
  return t;
}

// For a power-of-two row count the divisor is a full code range 2^k - 1, not the largest value
// found, so a table that stops short of full scale keeps its level. With 4096 rows and a maximum
// of 3000 it is 4095, not 3000. Any other row count divides by the rounded maximum: 300 rows
// reaching 1000 give 1000.
int64_t FluxelBufNode_LUT::normalisationDivisor(size_t rows, double max) {
  // Written as a negated comparison so that a NaN maximum also leaves the table unscaled.
  if (!(max > 15)) return 1;  // values already in range, or none above 0
  const double rounded = std::round(max);
  for (int k = 1; k <= 18; ++k) {
    if (rows != (size_t(1) << k)) continue;
    // The row count names the code range if the values fit in it: 256 rows with a maximum of 255
    // give k = 8 and a divisor of 255.
    if (rounded <= double((int64_t(1) << k) - 1)) return (int64_t(1) << k) - 1;
    // The values need more bits than the row count suggests. For 256 rows reaching 1000, d runs 1,
    // 3, 7 and on to 1023, the first at or above 1000. The bound of 2^62 keeps the doubling from
    // overflowing.
    int64_t d = 1;
    while (double(d) < rounded && d < (int64_t(1) << 62)) d = d * 2 + 1;  // the smallest 2^j - 1 at or above
    return d;
  }
  // Converting a double beyond the int64 range is undefined, so huge maxima are capped before the
  // cast.
  return rounded < 9.2e18 ? int64_t(rounded) : INT64_MAX;
}

// Leaves *out untouched on failure. A table of up to 2048 rows is copied as it is; a longer one is
// scaled as an image one pixel high, with 16 bytes per RGBA float pixel in the row strides.
bool FluxelBufNode_LUT::lookupFloatsOfTable(const std::vector<float>& table, std::vector<float>* out) {
  const size_t rows = table.size() / 4;
  if (rows == 0) return false;
  const size_t w = std::min(rows, kMaximumLookupWidth);
  std::vector<float> floats(w * 4);
  if (w != rows) {
    KRError err{};
    if (!KRImageScale_RGBA_float32(table.data(), int32_t(rows), 1, rows * 16, floats.data(), int32_t(w), 1, w * 16,
                                   &err)) {
      foundation::logMessage("** %s: image scale failed: %i / %s", "-[FluxelBufNode_LUT _recreateLUTPixbufAndUpdateView]",
                             int(err.code), err.description ? err.description : "");
      KRErrorClear(&err);
      return false;
    }
  } else {
    floats = table;
  }
  *out = std::move(floats);
  return true;
}

// Everything that can fail happens on local data before the lock is taken, so a false return
// leaves the old table, buffer and plot in use. On success the node takes over the reference to
// the new pixel buffer.
bool FluxelBufNode_LUT::setTable(std::vector<float> rgbaRows) {
  std::vector<float> floats;
  if (!lookupFloatsOfTable(rgbaRows, &floats)) return false;
  const size_t w = floats.size() / 4;
  KRError err{};
  KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, int32_t(w), 1, kKRPixelFormat_RGBAHalf, &err);
  if (!pb) {
    foundation::logMessage("** %s: failed (%i; %s)", "-[FluxelBufNode_LUT _recreateLUTPixbufAndUpdateView]",
                           int(err.code), err.description ? err.description : "");
    KRErrorClear(&err);
    return false;
  }
  auto* halves = static_cast<uint16_t*>(KRPixelBufferLockPixels(pb, nullptr));
  if (!halves) {
    KRPixelBufferRelease(pb);
    return false;
  }
  KRConvertFloatToHalf(floats.data(), halves, floats.size());
  // The halves are converted back to floats so that mapColor on the CPU works from the same
  // rounded values that the texture holds.
  std::vector<float> rounded(floats.size());
  KRConvertHalfToFloat(halves, rounded.data(), rounded.size());
  KRPixelBufferUnlockPixels(pb);
  {
    // Table, buffer and lookup values change together under one lock, so a reader taking the lock
    // does not see a mix of two tables. A render that retained the old buffer keeps it alive past
    // this release.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    table_ = std::move(rgbaRows);
    KRPixelBufferRelease(pixbuf_);
    pixbuf_ = pb;
    lookup_ = rounded;
  }
  updatePlot(floats);
  return true;
}

// Called with the floats before half rounding. A copied node has no plot model until it is
// decoded, so nothing is drawn for it.
void FluxelBufNode_LUT::updatePlot(const std::vector<float>& lookup) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (plot_) plot_->createPlotPathFromRGBABuffer(lookup.data(), lookup.size() / 4);
}

std::vector<float> FluxelBufNode_LUT::table() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return table_;
}

std::vector<float> FluxelBufNode_LUT::lookupValues() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return lookup_;
}

size_t FluxelBufNode_LUT::lookupWidth() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return lookup_.size() / 4;
}

std::optional<std::string> FluxelBufNode_LUT::path() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return path_;
}

// The lock covers only the reading of the pointer. The caller gets no reference of its own, and
// the result is null on a fresh copy.
FluxelLUTPlotModel* FluxelBufNode_LUT::plotModel() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return plot_.get();
}

// Reads, parses, normalises and expands the file, then hands the rows to setTable. Path and
// description are stored only after that succeeds, so a failed load leaves the previous table with
// its matching source. Each failure is passed to outError.
bool FluxelBufNode_LUT::fileSelectorParameterShouldLoadFileFromPath(FluxelParameter*, const std::string& path,
                                                                     Ref<foundation::Error>* outError) {
  Ref<foundation::Error> error;
  std::optional<std::string> text = foundation::FileIO::readRegularFile(path, kMaximumFileBytes, &error);
  if (!text) {
    foundation::logMessage("** unable to load LUT file (%s):  %s", path.c_str(),
                           error ? error->localizedDescription().c_str() : "");
    foundation::setError(outError, error);
    return false;
  }
  FluxelLUTParser parser;
  float* values = nullptr;
  uint64_t count = 0;
  int64_t perRow = 0;
  if (!parser.parseString(*text, &values, &count, &perRow, &error)) {
    foundation::logMessage("*** unable to parse LUT file (%s):  %s", path.c_str(),
                           error ? error->localizedDescription().c_str() : "");
    foundation::setError(outError, error);
    return false;
  }
  const size_t rows = size_t(count / uint64_t(perRow));
  const int64_t d = normalisationDivisor(rows, parser.lastMaxValue());
  foundation::logMessage("loaded LUT size is %i; max value is %.3f --> going to scale by %i", int(rows),
                         parser.lastMaxValue(), int(d));
  // For a 256-row file with a maximum of 255, the RGB row (255, 51, 0) becomes (1, 0.2, 0) with an
  // alpha of 1.
  const float scale = 1.0f / float(d);
  std::vector<float> rgba(rows * 4);
  for (size_t r = 0; r < rows; ++r) {
    const float* row = values + r * size_t(perRow);
    float* out = &rgba[4 * r];
    // One or two values per row count as grey: the first fills red, green and blue, and a second
    // is ignored. With more than four per row, only the first four are used.
    if (perRow <= 2) {
      out[0] = out[1] = out[2] = row[0];
      out[3] = 1;
    } else if (perRow == 3) {
      out[0] = row[0], out[1] = row[1], out[2] = row[2], out[3] = 1;
    } else {
      std::memcpy(out, row, 16);
    }
    // Alpha filled in as 1 is a level, not a code: it is not scaled.
    for (int c = 0; c < (perRow < 4 ? 3 : 4); ++c) out[c] *= scale;
  }
  // The parser hands over the value array, so it is freed here, once the rows are copied and
  // before setTable can cause an early return.
  kr_free(values);
  if (!setTable(std::move(rgba))) {
    foundation::setError(outError, foundation::Error::cascor(FluxelLUTParser::kParseErrorCode,
                                                              "Look-up table could not be made into a lookup buffer"));
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  path_ = path;
  // This is the number of rows in the file, which can exceed the width of the lookup buffer.
  description_ = foundation::format("Look-up table with %i entries", int(rows));
  return true;
}

foundation::Dictionary FluxelBufNode_LUT::descriptionForFileSelectorParameter(FluxelParameter*) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  foundation::Dictionary d;
  d.set("path", Value(path_.value_or("")));
  d.set("pathDisplayString", Value(path_ ? "Original file: " + lastPathComponent(*path_) : std::string()));
  d.set("descriptionString", Value(description_.value_or("")));
  return d;
}

KRRGBA FluxelBufNode_LUT::mapColor(KRRGBA color) const {
  std::vector<float> lookup = lookupValues();
  const size_t w = lookup.size() / 4;
  const double in[4] = {color.r, color.g, color.b, color.a};
  float out[4] = {0, 0, 0, 1};
  if (w > 0) {
    for (int c = 0; c < 4; ++c) {
      // As the program samples: texel centres, clamped at the ends.
      double x = std::isfinite(in[c]) ? float(in[c]) * float(w - 1) : 0.0;
      // Out-of-range input takes the first or last entry. At x = w - 1, i1 is held at the last row
      // and f is 0, so nothing past the table is read.
      x = std::min(double(w - 1), std::max(0.0, x));
      const size_t i0 = size_t(x), i1 = std::min(i0 + 1, w - 1);
      const double f = x - double(i0);
      out[c] = float(double(lookup[4 * i0 + size_t(c)]) * (1 - f) + double(lookup[4 * i1 + size_t(c)]) * f);
    }
  }
  FluxelParameter* clip = parameterAtIndex(kClip);
  if (clip && clip->boolValue())
    for (float& v : out) v = clip01(v);
  return KRMakeRGBA(out[0], out[1], out[2], out[3]);
}

// Made on first use and cached per variant. A failed creation leaves the slot null, so the next
// render tries again. The caller gets a borrowed reference and must not release it.
KRShaderRef FluxelBufNode_LUT::shader(bool clip) {
  KRShaderRef& s = clip ? clippingShader_ : shader_;
  if (s) return s;
  const char* text = clip ? kClippingProgram : kPlainProgram;
  KRError err{};
  s = KRShaderCreateWithString(text, std::strlen(text), 1, 0, &err);
  if (!s) {
    foundation::logMessage("** %s: failed (%i; %s)",
                           clip ? "-[FluxelBufNode_LUT _recreateCurveShaderWithClip]"
                                : "-[FluxelBufNode_LUT _recreateCurveShader]",
                           int(err.code), err.description ? err.description : "");
    KRErrorClear(&err);
  }
  return s;
}

// A failure after the output is known clears the region to opaque black and marks the render as
// failed, so stale pixels are not left behind.
void FluxelBufNode_LUT::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  KRSurfaceRef out = session->outputKRSurface();
  if (!out) {
    session->setRenderingFailed(kKRError_InvalidArgument, "no output surface");
    return;
  }
  const KRRect rect = session->outputRenderRect();
  KRRGBA constant;
  // A constant input needs neither textures nor a program: one colour is mapped and the region is
  // cleared to it.
  if (session->getConstantRGBAValueForInputAtIndex(&constant, 0)) {
    KRSurfaceClearRegion(out, rect, mapColor(constant));
    return;
  }
  auto failBlack = [&](const char* message) {
    foundation::logMessage("** %s", message);
    KRSurfaceClearRegion(out, rect, KRMakeRGBA(0, 0, 0, 1));
    session->setRenderingFailed(kKRError_Internal, message);
  };
  KRPixelBufferRef pb = nullptr;
  {
    // The lock is held just long enough to take a reference. setTable may then swap in another
    // table while this render goes on drawing with the one it started with.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (pixbuf_) pb = KRPixelBufferRetain(pixbuf_);
  }
  if (!pb) return failBlack("LUT curve rendering failed, no pixbuf");
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  KRError err{};
  KRTextureRef lookup = KRPixelBufferGetTexture(pb, &err);
  KRErrorClear(&err);
  FluxelParameter* clipParam = parameterAtIndex(kClip);
  KRShaderRef program = shader(clipParam && clipParam->boolValue());
  if (!input || !lookup || !program) {
    KRPixelBufferRelease(pb);
    return failBlack(!input ? "LUT curve rendering failed, no input" : "LUT curve rendering failed, no lookup program");
  }
  // These feed the MAD in the programs. For w = 256 the span is 255, so an input of 1 lands on
  // 255.5, the centre of the last texel, and 0 lands on 0.5.
  const double span = double(KRPixelBufferGetWidth(pb) - 1);
  KRShaderSetParameter(program, 0, span, span, span, span);
  KRShaderSetParameter(program, 2, 0.5, 0.5, 0.5, 0.5);
  KRTextureRef units[kKRTextureUnitCount] = {input, lookup};
  KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, kKRTextureUnitCount);
  bool drawn = false;
  if (array) {
    // Linear sampling on the table's unit is what interpolates between entries.
    KRTextureArraySetSamplingAt(array, 1, kKRSamplingLinear);
    KRDrawContextRef context = KRDrawContextCreate();
    KRDrawContextSetTextureArray(context, array);
    KRDrawContextSetShader(context, program);
    KRDrawContextSetFlags(context, kKRDrawFlag_ReplaceContents);
    KRTextureArrayRelease(array);
    drawn = KRSurfaceCopyTexture(out, nullptr, context);
    KRDrawContextRelease(context);
  }
  // Released only after the draw, because the lookup texture was obtained from this buffer.
  KRPixelBufferRelease(pb);
  if (!drawn) failBlack("LUT curve rendering failed, the draw failed");
}

// The lookup buffer is shared by taking another reference. That works because setTable replaces
// the buffer with a new one and does not write into one already published.
Ref<FluxelNode> FluxelBufNode_LUT::copy() const {
  Ref<FluxelNode> c = FluxelNode::copy();
  auto* lut = static_cast<FluxelBufNode_LUT*>(c.get());
  std::lock_guard<std::recursive_mutex> guard(lock_);
  lut->table_ = table_;
  lut->lookup_ = lookup_;
  lut->pixbuf_ = pixbuf_ ? KRPixelBufferRetain(pixbuf_) : nullptr;
  // Undo snapshots and pasted nodes are copies: they keep where the table came from.
  lut->path_ = path_;
  lut->description_ = description_;
  // Plot and shaders are not shared: the copy makes its own shaders on first use, and its
  // destructor releases only those.
  lut->plot_ = nullptr;
  lut->shader_ = lut->clippingShader_ = nullptr;
  return c;
}

// Stores the full table rather than the resampled lookup, so a table of more than 2048 rows
// survives saving. A missing path or description is written as a null value, which decoding
// ignores.
void FluxelBufNode_LUT::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelNode::encodeWithCoder(coder);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  coder.encodeObject(path_ ? Value(*path_) : Value(), kPathKey);
  coder.encodeObject(description_ ? Value(*description_) : Value(), kDescriptionKey);
  if (table_.size() >= 4) {
    foundation::Data bytes(table_.size() * 4);
    for (size_t i = 0; i < table_.size(); ++i) {
      uint32_t bits;
      std::memcpy(&bits, &table_[i], 4);
      // Bytes are taken out by shifting, so the document does not depend on the machine's byte
      // order: 1.0f, bits 0x3F800000, is stored as 00 00 80 3F.
      for (int b = 0; b < 4; ++b) bytes[4 * i + size_t(b)] = uint8_t(bits >> (8 * b));  // little-endian
    }
    coder.encodeObject(Value(std::move(bytes)), kFloatBufferKey);
  }
}

// Damaged or missing table data does not fail the load: the identity table takes its place, while
// path and description are still restored.
void FluxelBufNode_LUT::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelNode::initWithCoder(coder);
  // The new model must be attached before setTable at the end, which draws the curve into it.
  plot_ = foundation::make<FluxelLUTPlotModel>();
  if (FluxelParameter* graph = parameterAtIndex(kGraph)) graph->setCustomView(plot_);
  Value path = coder.decodeObjectForKey(kPathKey);
  Value description = coder.decodeObjectForKey(kDescriptionKey);
  if (path.isString()) path_ = path.string();
  if (description.isString()) description_ = description.string();
  Value blob = coder.decodeObjectForKey(kFloatBufferKey);
  std::vector<float> table;
  const char* problem = nullptr;
  if (!blob.isData()) {
    problem = blob.isNull() ? "no table" : "a table that is not data";
  } else {
    const foundation::Data& bytes = blob.data();
    // Whole rows only: 4100 bytes give 256 rows, and the last 4 bytes are left out.
    size_t rows = bytes.size() / 16;
    if (bytes.size() % 16 != 0)
      foundation::logMessage("** %s: the stored table's last %zu bytes are not a whole row; left out", name().c_str(),
                             bytes.size() % 16);
    // Checked before the resize, so an oversized blob does not lead to an equally large
    // allocation.
    if (rows > kMaximumRows) {
      problem = "a table of too many rows";
    } else if (rows == 0) {
      problem = "an empty table";
    } else {
      table.resize(rows * 4);
      for (size_t i = 0; i < table.size() && !problem; ++i) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) bits |= uint32_t(bytes[4 * i + size_t(b)]) << (8 * b);
        std::memcpy(&table[i], &bits, 4);
        if (!std::isfinite(table[i])) problem = "a table with values that are not finite";
      }
    }
  }
  if (problem) {
    // A document without any table falls back silently; only a table that is present but unusable
    // is logged.
    if (!blob.isNull()) foundation::logMessage("** %s: the document holds %s; the identity table is used", name().c_str(), problem);
    table = defaultTable();
  }
  // The second call covers a decoded table that could not be made into a lookup buffer.
  if (!setTable(std::move(table))) setTable(defaultTable());
}
