// Every program form of the arithmetic, vector math, value and channel nodes,
// compiled on the real GL implementation (Mesa through EGL) and rendered on
// 4x1 float images; each pixel is compared with the node's own formula.
//
// For the nodes that fold, the expected value of a pixel's channel is the
// node's fold (floatValue) over the same tree built from Number nodes holding
// that pixel's channel values; a rendered no-op reads the input it passes
// through. For the nodes that do not fold, the formula is written out here.
//
// Images reach a node through texture source nodes; a scalar input is the
// red channel of an image through a Scalar node. A "fresh" row also feeds
// the node's input images into a second consumer that adds zero to the
// result, so the node cannot compute in its input's variable and the
// out-of-place text is rendered too.
//
// Tolerances are relative to max(1, |expected|). kExact covers single-
// precision rounding, LRP's evaluation order and constants that the program
// carries with six decimals (Rotate Vector 3D's matrix rows, about 1e-6).
// kApprox is for rows whose text uses POW, LG2, RSQ, SIN or COS: the program
// language leaves them approximations, and llvmpipe evaluates them with
// polynomials (POW as EX2(y·LG2(x)), so the error grows with the exponent);
// this build stays within 4e-7, the looser bound holds for other builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelFragProgGenerator.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTree.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXStandardParamName.h"
#include "tests/kiron/KironTestSupport.h"

namespace {

using foundation::Ref;
using Values = std::array<double, 4>;

// The row length of kImages follows this width, and SetUp copies a literal 16 floats per image,
// which is 4 pixels of 4 channels. A different width has to change both the image data and that
// literal.
constexpr int kWidth = 4;  // every image is 4x1
constexpr double kExact = 1e-5;
constexpr double kApprox = 1e-4;
// Negative, so it can't be mistaken for a real tolerance. The test compares against it after
// drawing and returns before the surface is read.
constexpr double kCompileOnly = -1;

// ----- the images

enum Image { A, B, C, N, P, Q, O, S, L, H, Z, kImageCount };

// One row per Image value, in the order of the enum, because the enum indexes the array. A row
// holds four RGBA pixels one after another, so pixel p, channel c is element p * 4 + c: green of
// pixel 2 in A is element 9, which is 0.1.
const float kImages[kImageCount][kWidth * 4] = {
    /*A signed*/ {0.25f, -0.5f, 1.5f, 1, -1.25f, 0.75f, 0, 0.5f, 2, 0.1f, -0.3f, 1, 0.6f, 0.4f, 3, -0.2f},
    /*B signed*/ {0.5f, 0.5f, -1, 0.25f, 0.3f, -2, 1.2f, 1, -0.7f, 0.9f, 0.05f, 0, 1.1f, -0.4f, 0.6f, 2},
    /*C signed*/ {0.1f, 0.2f, 0.3f, 0.4f, -0.5f, 1.5f, 2.5f, -1, 0, 0, 1, 1, 0.9f, -0.9f, 0.45f, 0.75f},
    /*N no zero*/ {-0.5f, 2, 0.125f, -1, 3, -0.75f, 1.5f, 0.2f, -0.05f, 1, -2.5f, 0.6f, 1.25f, -0.3f, 0.9f, -4},
    /*P positive*/ {0.5f, 2, 0.125f, 1, 3, 0.75f, 1.5f, 0.2f, 0.05f, 1, 2.5f, 0.6f, 1.25f, 0.3f, 0.9f, 4},
    /*Q positive, red never 1*/ {2, 0.5f, 1.5f, 0.8f, 0.25f, 1.2f, 3, 1, 3, 4, 0.4f, 2, 0.6f, 0.9f, 1.1f, 0.5f},
    /*O opacity, red 0, 0.5, 1, 0.35*/ {0, 1, 0.3f, 0.75f, 0.5f, 0.25f, 1, 0, 1, 0.1f, 0.9f, 0.6f, 0.35f, 0, 0.65f, 1},
    /*S select*/ {0, -0.5f, 5e-7f, 1, -1e-3f, -0.0f, 0.2f, -2, 5e-7f, 1, -0.1f, 1e-6f, 2e-6f, -2e-6f, 0, 0.5f},
    /*L low bounds*/ {-0.5f, 0, 0.2f, 0.1f, -2, -1, 0, 0.25f, 0, 0.5f, -0.3f, 0, 0.3f, 0.3f, 0.3f, 0.3f},
    /*H high bounds, above L*/ {0.5f, 1, 1.2f, 0.9f, 0, 1, 2, 0.5f, 1.5f, 0.6f, 0.3f, 1, 0.4f, 2, 0.35f, 0.45f},
    /*Z degrees in red*/ {30, 0, 0, 0, -90, 0, 0, 0, 0, 0, 0, 0, 135, 0, 0, 0},
};

// Host values of the render context.
const double kSliders[8] = {0.37, -1.5, 2.25, 0, 0.8, -0.125, 3.5, 1};
// SetUp stores entry i under picker parameter name i, counted from 0, while the node's popup
// counts from 1 and keeps 0 for "not connected". Popup item 3 therefore reads {-1, 2, 0.3, 0.7}.
// Several channels lie outside 0..1, so a clamp on the way would show up.
const KRRGBA kPickers[4] = {{0.2, -0.4, 1.6, 0.9}, {1, 0.5, 0.25, 0}, {-1, 2, 0.3, 0.7}, {0.6, 0.6, -0.6, 1.2}};

// ----- the table

// What feeds a port: an image as a colour, its red channel as a scalar, or
// a Number node holding `number`.
struct Feed {
  // Negative means no image. The default Feed has neither image nor number and so stands for an
  // unconnected port.
  int image = -1;
  // Makes pixelValue return red whatever channel is asked for, matching the Scalar node that
  // RenderTree puts behind the source.
  bool scalar = false;
  // NaN marks "no number", which leaves 0 free as a real constant. Test it with isnan, since NaN
  // compares unequal to itself.
  double number = NAN;
  bool used() const { return image >= 0 || !std::isnan(number); }
};
// Feeds the whole image, so a formula reading channel c gets that image's channel c.
Feed col(Image i) { return {i, false, NAN}; }
Feed sca(Image i) { return {i, true, NAN}; }
// The image stays at -1, so addWitness skips this feed; a constant has no image variable to
// protect.
Feed num(double v) { return {-1, false, v}; }
// Holds a place in a row's input list, so that later feeds keep their port number: {none, col(B)}
// connects port 1 only.
const Feed none{};

// List an index at most once in a row. applySettings applies all entries in order, so the last one
// would reach the node, while Sample::setting returns the first match, and the two would disagree.
struct Setting {
  int index;
  double value;  // booleans 0/1, popups the item index
};
// Connects a node output to a parameter, where an input feed connects to a port. The parameter
// index counts the same way as in Setting, so {1, sca(O)} drives the parameter that {1, 0.4} would
// set.
struct Drive {
  int parameter;
  Feed feed;
};

// Declared early because the types form a circle: Sample refers to a Case, Formula takes a Sample,
// and Case holds a Formula.
struct Case;
// One pixel's values as a formula reads them.
struct Sample {
  // A reference, not a copy. The Sample built in expected() lives only for the one formula call,
  // during which the row stays alive.
  const Case& row;
  int pixel;
  bool connected(int port) const;
  // Indexes the input list without a range check, unlike connected(), so ask only about a port the
  // row lists. A Number counts as a scalar too.
  bool isScalar(int port) const;
  double in(int port, int channel) const;
  bool driven(int parameter) const;
  double drive(int parameter, int channel) const;
  // Rows list only the settings they change, so the fallback has to equal the node's own default.
  // A wrong fallback makes the formula describe a different node state than the one rendered.
  double setting(int parameter, double fallback) const;
};
using Formula = Values (*)(const Sample&);

// Bits that combine with |, as in kRGBOnly | kFresh. kFresh makes RenderTree add the second
// consumer; kRGBOnly ends the comparison after blue, leaving alpha unchecked.
enum Flags { kFresh = 1, kRGBOnly = 2 };

// Rows are brace-initialised by position, so the field order is part of the table's format. The
// last two fields have defaults and most rows omit them, but a row that sets the output must write
// the flags too, as in "vectorLength, 0, 1".
struct Case {
  const char* node;  // display name
  // Goes into the failure messages and the gtest name, so it should tell the row apart from others
  // of the same node.
  const char* form;
  std::vector<Setting> settings;
  std::vector<Feed> inputs;  // by port; `none` leaves a port unconnected
  std::vector<Drive> drives;
  // A plain substring search, so the spacing matters: "ADD " with its space does not match
  // "ADD_SAT". Marks may also be constants worked out by the generator, such as "0.301030", which
  // is log10(2), the factor from a base 2 to a base 10 logarithm.
  const char* marks;  // text the program holds ("!text": does not hold); null: no check
  double tolerance;   // kCompileOnly: the program is compiled and drawn, not compared
  Formula formula;    // null: the node's fold
  int flags = 0;
  int output = 0;  // the node's output that feeds the root
};

// gtest prints a row by its node and form.
void PrintTo(const Case& row, std::ostream* os) { *os << row.node << " (" << row.form << ")"; }

// The number wins over the image, in the same order as RenderTree::feed, so the expected value and
// the rendered tree agree. With sca(B), pixel 1 gives 0.3 for all four channels; with col(B), its
// green gives -2. The feed must be used(): an image of -1 would index outside the array.
double pixelValue(const Feed& f, int pixel, int channel) {
  if (!std::isnan(f.number)) return f.number;
  return double(kImages[f.image][pixel * 4 + (f.scalar ? 0 : channel)]);
}

// The size test lets a row leave out trailing ports: {col(A)} alone means port 1 is unconnected,
// with no need for `none`.
bool Sample::connected(int port) const { return size_t(port) < row.inputs.size() && row.inputs[size_t(port)].used(); }
bool Sample::isScalar(int port) const {
  const Feed& f = row.inputs[size_t(port)];
  return f.scalar || !std::isnan(f.number);
}
// An unconnected port reads 0 here, so formulas whose node does something else in that case, such
// as Combine RGBA's alpha, must ask connected() first.
double Sample::in(int port, int channel) const {
  return connected(port) ? pixelValue(row.inputs[size_t(port)], pixel, channel) : 0.0;
}
// Looks only at the connection, not at a setting. Formulas test it before they use a setting,
// because a drive takes the parameter's place.
bool Sample::driven(int parameter) const {
  for (const Drive& d : row.drives)
    if (d.parameter == parameter) return true;
  return false;
}
// Returns 0 for an undriven parameter, which can't be told apart from a driven 0, so callers check
// driven() first.
double Sample::drive(int parameter, int channel) const {
  for (const Drive& d : row.drives)
    if (d.parameter == parameter) return pixelValue(d.feed, pixel, channel);
  return 0.0;
}
// Returns the raw table number whatever the parameter's type: formulas compare it with 0 for a
// boolean and cast it to int for a popup.
double Sample::setting(int parameter, double fallback) const {
  for (const Setting& s : row.settings)
    if (s.index == parameter) return s.value;
  return fallback;
}

// ----- formulas of the nodes that do not fold

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }
// A scalar result shows in all four channels. Where the program forces alpha to 1, expected()
// overwrites the last channel afterwards.
Values splat(double v) { return {v, v, v, v}; }
// A scalar feed gives its red value in all four channels, so this also describes a passed-through
// scalar.
Values inputColour(const Sample& s, int port) { return {s.in(port, 0), s.in(port, 1), s.in(port, 2), s.in(port, 3)}; }

// Alpha takes no part in the distance. For pixel 0 of A and B the differences are -0.25, -1 and
// 2.5, their squares add up to 7.3125, and the result is about 2.704, or 1 with clip.
Values distance3D(const Sample& s) {
  const bool clip = s.setting(0, 0) != 0;
  if (s.connected(0) && s.connected(1)) {
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (s.in(0, c) - s.in(1, c)) * (s.in(0, c) - s.in(1, c));
    return splat(clip ? clamp01(std::sqrt(sum)) : std::sqrt(sum));
  }
  // Assumes at least one port is connected, which the rows ensure. With neither, isScalar would
  // index past the row's inputs.
  const int only = s.connected(0) ? 0 : 1;
  // Only this case keeps four separate channels. Clipping a lone colour makes a scalar from its
  // red instead, so pixel 1 of A, with red -1.25, becomes 0 in all channels rather than a clipped
  // colour.
  if (!s.isScalar(only) && !clip) return inputColour(s, only);  // passed through
  return splat(clip ? clamp01(s.in(only, 0)) : s.in(only, 0));  // copied into the scalar
}

// With one input connected the node hands that input on with its alpha. With both, the sum of the
// red, green and blue products fills all channels: pixel 0 of A and B gives 0.125 - 0.25 - 1.5 =
// -1.625.
Values dotProduct3(const Sample& s) {
  if (!(s.connected(0) && s.connected(1))) return inputColour(s, s.connected(0) ? 0 : 1);
  return splat(s.in(0, 0) * s.in(1, 0) + s.in(0, 1) * s.in(1, 1) + s.in(0, 2) * s.in(1, 2));
}

// Shared by the two Normalize 3D outputs, so the vector and the length are checked against the
// same sum. Alpha is left out.
double squaredLength(const Sample& s) { return s.in(0, 0) * s.in(0, 0) + s.in(0, 1) * s.in(0, 1) + s.in(0, 2) * s.in(0, 2); }
Values normalizedVector(const Sample& s) {
  const double k = 1.0 / std::sqrt(squaredLength(s));
  return {s.in(0, 0) * k, s.in(0, 1) * k, s.in(0, 2) * k, s.in(0, 3)};
}
// The expected value for output 1 of the node; output 0 uses normalizedVector.
Values vectorLength(const Sample& s) { return splat(std::sqrt(squaredLength(s))); }

// Settings 0 to 2 are the angles in degrees. With x and y at 0 and z at -90, cos z is 0 and sin z
// is -1, so the matrix turns (r, g, b) into (g, -r, b): pixel 1 of A, (-1.25, 0.75, 0), becomes
// (0.75, 1.25, 0).
Values rotate3D(const Sample& s) {
  const double k = M_PI / 180.0;
  const double x = s.setting(0, 0) * k, y = s.setting(1, 0) * k;
  // Only z has a driven form here. It takes channel 0 of its feed, one angle per pixel, while x
  // and y stay the same over the whole image.
  const double z = (s.driven(2) ? s.drive(2, 0) : s.setting(2, 0)) * k;
  const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
               sz = std::sin(z);
  // Rx(x)·Ry(y)·Rz(z) on the column vector red, green, blue.
  const double m[3][3] = {{cy * cz, -cy * sz, sy},
                          {cx * sz + sx * sy * cz, cx * cz - sx * sy * sz, -sx * cy},
                          {sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy}};
  Values v{};
  // The matrix stands on the left of the colour, so each output channel is one matrix row times
  // the input. Swapping the indices would rotate by the negative angles in reverse order.
  for (int r = 0; r < 3; ++r) v[size_t(r)] = m[r][0] * s.in(0, 0) + m[r][1] * s.in(0, 1) + m[r][2] * s.in(0, 2);
  // Alpha is not part of the vector and passes unchanged.
  v[3] = s.in(0, 3);
  return v;
}

Values combineRGBA(const Sample& s) {
  // This case has to come first. With no port connected all four channels are 0, alpha included,
  // whereas a single connected port makes an unconnected alpha 1.
  if (!(s.connected(0) || s.connected(1) || s.connected(2) || s.connected(3))) return splat(0);
  const bool clip = s.setting(0, 0) != 0;
  Values v{};
  for (int c = 0; c < 4; ++c) {
    // Port c supplies channel c, and a scalar feed gives its red for any channel asked. With
    // col(A) and sca(B), pixel 0 becomes (0.25, 0.5, 0, 1): A's red, B's red, then the fill values
    // for blue and alpha.
    const double value = s.connected(c) ? s.in(c, c) : (c == 3 ? 1.0 : 0.0);  // a colour gives its own channel
    v[size_t(c)] = clip ? clamp01(value) : value;
  }
  return v;
}

Values switchChannels(const Sample& s) {
  const bool clip = s.setting(0, 0) != 0;
  // The identity mapping, so a row without channel settings expects its input back.
  const double defaults[4] = {0, 1, 2, 3};
  Values v{};
  for (int c = 0; c < 4; ++c) {
    // Setting 0 is the clip flag, so the popup for channel c sits at index 1 + c. Items 0 to 3
    // name a source channel. With 1, 2, 3, 0, pixel 0 of A, (0.25, -0.5, 1.5, 1), becomes (-0.5,
    // 1.5, 1, 0.25).
    const int choice = int(s.setting(1 + c, defaults[c]));
    // Items 4 and 5 must be caught before the last branch, which uses the choice as a channel
    // index. They need no clamp, as 1 and 0 already lie on the clip bounds.
    if (choice == 4) v[size_t(c)] = 1;  // full on
    else if (choice == 5) v[size_t(c)] = 0;  // full off
    else v[size_t(c)] = clip ? clamp01(s.in(0, choice)) : s.in(0, choice);
  }
  return v;
}

Values switchInputs(const Sample& s) {
  // A missing input decides the result before the select is looked at, so a per-pixel select has
  // no effect when only one port is connected.
  if (!(s.connected(0) && s.connected(1))) return inputColour(s, s.connected(0) ? 0 : 1);
  // An undriven select picks one port for the whole image. The mode in parameter 1 is not read on
  // this path.
  if (!s.driven(0)) return inputColour(s, s.setting(0, 0) != 0 ? 1 : 0);  // the whole branch
  const int mode = int(s.setting(1, 0));
  Values v{};
  for (int c = 0; c < 4; ++c) {
    // Each channel has its own select value. A scalar select gives its red for all four, so the
    // four channels then switch together.
    const float sel = float(s.drive(0, c));
    // Modes 1 and 3 lower the select by 0.000001 before the sign test, so 0 and 5e-7 count as
    // negative there but not in modes 0 and 2. In either case -0.0 by itself is not below zero.
    // Image S has values on both sides of this step for that reason.
    const bool negative = (mode == 1 || mode == 3) ? sel - 0.000001f < 0.0f : sel < 0.0f;
    // The port taken where the test is negative: input 2 in modes 0 and 1, input 1 in modes 2 and
    // 3.
    const int whereNegative = mode >= 2 ? 0 : 1;
    // Pixel 0 of S is (0, -0.5, 5e-7, 1). Mode 0 finds only green negative and gives (0.25, 0.5,
    // 1.5, 1), with green from B. Mode 1 finds the first three negative and gives (0.5, 0.5, -1,
    // 1), with only alpha from A.
    v[size_t(c)] = s.in(negative ? whereNegative : 1 - whereNegative, c);
  }
  return v;
}

Values scalarOf(const Sample& s) { return splat(s.in(0, 0)); }
// The output index is the channel number. A scalar feed returns red for any index, which is why
// the row with blue fed by a scalar looks for image1.r.
Values separateRGBA(const Sample& s) { return splat(s.in(0, s.row.output)); }

Values colourNode(const Sample& s) {
  Values v{};
  // Each component is a parameter of its own, so a drive supplies one number, the red of its feed.
  // Undriven components fall back to 0, or to 1 for alpha.
  for (int c = 0; c < 4; ++c) v[size_t(c)] = s.driven(c) ? s.drive(c, 0) : s.setting(c, c == 3 ? 1 : 0);
  return v;
}
// A host value node that is off reads zero.
Values colourPicker(const Sample& s) {
  // The fallback 1 selects the first picker, as the "picker 1" row, which has no settings,
  // expects.
  const int slot = int(s.setting(0, 1));
  if (slot == 0) return splat(0);
  // Slot 0 has returned already, so slot - 1 stays within the array for items 1 to 4.
  const KRRGBA& k = kPickers[slot - 1];
  return {k.r, k.g, k.b, k.a};
}
// A drive replaces the constant. Its red fills all channels, like any scalar result.
Values numberNode(const Sample& s) { return splat(s.driven(0) ? s.drive(0, 0) : s.setting(0, 0)); }
Values sliderNode(const Sample& s) {
  const int slot = int(s.setting(0, 1));
  // Rounded to single precision first, because the surface holds floats: 0.37 has no exact float
  // form.
  return splat(slot == 0 ? 0.0 : double(float(kSliders[slot - 1])));
}

// ----- the rows

// Clip and opacity forms shared by Absolute Value and Invert (clip 0, opacity 1).
#define UNARY_ROWS(name, op)                                                                                     \
  {name, "colour", {}, {col(A)}, {}, op " ", kExact, nullptr},                                                   \
      {name, "colour, clip", {{0, 1}}, {col(A)}, {}, op "_SAT", kExact, nullptr},                                 \
      {name, "colour, opacity between", {{1, 0.4}}, {col(A)}, {}, "LRP ", kExact, nullptr},                       \
      {name, "colour, clip, opacity between", {{0, 1}, {1, 0.4}}, {col(A)}, {}, "LRP_SAT", kExact, nullptr},      \
      {name, "opacity 0 passes the input", {{1, 0}}, {col(A)}, {}, "!" op, kExact, nullptr},                      \
      {name, "opacity driven", {}, {col(A)}, {{1, sca(O)}}, "LRP ", kExact, nullptr},                             \
      {name, "clip, opacity driven", {{0, 1}}, {col(A)}, {{1, sca(O)}}, "LRP_SAT", kExact, nullptr},              \
      {name, "scalar", {}, {sca(A)}, {}, op " ", kExact, nullptr},                                                \
      {name, "scalar, clip, opacity between", {{0, 1}, {1, 0.4}}, {sca(A)}, {}, "LRP_SAT", kExact, nullptr},      \
      {name, "colour, fresh variable", {}, {col(A)}, {}, op " ", kExact, nullptr, kFresh}

// Subtract, Darken/Min and Multiply (clip 0, two-input rule).
#define TWO_INPUT_ROWS(name, op)                                                                            \
  {name, "two colours", {}, {col(A), col(B)}, {}, op " ", kExact, nullptr},                                 \
      {name, "two colours, clip", {{0, 1}}, {col(A), col(B)}, {}, op "_SAT", kExact, nullptr},              \
      {name, "input 2 alone, clip", {{0, 1}}, {none, col(B)}, {}, "MOV_SAT", kExact, nullptr},              \
      {name, "input 2 alone passes it", {}, {none, col(B)}, {}, "!" op, kExact, nullptr},                   \
      {name, "scalar and colour", {}, {sca(A), col(B)}, {}, op " ", kExact, nullptr},                       \
      {name, "two scalars, clip", {{0, 1}}, {sca(A), sca(B)}, {}, op "_SAT", kExact, nullptr}

// Built once, on the first call, and then returned by reference. Rows that leave out a setting
// rely on the node's default, and a row with a null formula needs a node that folds or passes an
// input through; otherwise the test fails for want of an expected value.
const std::vector<Case>& cases() {
  static const std::vector<Case> rows = {
      // ----- arithmetic
      UNARY_ROWS("Absolute Value", "ABS"),
      UNARY_ROWS("Invert", "SUB"),
      {"Add", "inputs 1 and 2", {}, {col(A), col(B)}, {}, "ADD ", kExact, nullptr},
      {"Add", "inputs 1 and 3, clip", {{0, 1}}, {col(A), none, col(C)}, {}, "ADD_SAT", kExact, nullptr},
      {"Add", "inputs 2 and 3, opacity between", {{1, 0.4}}, {none, col(B), col(C)}, {}, "LRP ", kExact, nullptr},
      {"Add", "three inputs", {}, {col(A), col(B), col(C)}, {}, "ADD ", kExact, nullptr},
      {"Add", "three inputs, clip", {{0, 1}}, {col(A), col(B), col(C)}, {}, "ADD_SAT", kExact, nullptr},
      {"Add", "three inputs in input 3's variable", {}, {col(A), col(A), col(C)}, {}, "ADD temp1", kExact, nullptr},
      {"Add", "three inputs, opacity between", {{1, 0.4}}, {col(A), col(B), col(C)}, {}, "LRP ", kExact, nullptr},
      {"Add", "three inputs, clip, opacity driven", {{0, 1}}, {col(A), col(B), col(C)}, {{1, sca(O)}}, "LRP_SAT",
       kExact, nullptr},
      {"Add", "input 2 alone passes it, also clipping", {{0, 1}}, {none, col(B)}, {}, "!ADD", kExact, nullptr},
      {"Add", "opacity 0 passes input 1", {{1, 0}}, {col(A), col(B)}, {}, "!ADD", kExact, nullptr},
      {"Add", "clip, opacity 0", {{0, 1}, {1, 0}}, {col(A), col(B)}, {}, "LRP_SAT", kExact, nullptr},
      {"Add", "colour and scalar", {}, {col(A), sca(B)}, {}, "ADD ", kExact, nullptr},
      {"Add", "three scalars", {}, {sca(A), sca(B), sca(C)}, {}, "ADD ", kExact, nullptr},

      {"Blend", "bias 0.25", {{1, 0.25}}, {col(A), col(B)}, {}, "LRP ", kExact, nullptr},
      {"Blend", "bias 0.25, clip", {{0, 1}, {1, 0.25}}, {col(A), col(B)}, {}, "LRP_SAT", kExact, nullptr},
      {"Blend", "bias 0.7, opacity between", {{1, 0.7}, {2, 0.4}}, {col(A), col(B)}, {}, "LRP ", kExact, nullptr},
      {"Blend", "bias driven", {}, {col(A), col(B)}, {{1, sca(O)}}, "LRP ", kExact, nullptr},
      {"Blend", "clip, opacity driven", {{0, 1}}, {col(A), col(B)}, {{2, sca(O)}}, "LRP_SAT", kExact, nullptr},
      {"Blend", "input 2 alone, clip", {{0, 1}}, {none, col(B)}, {}, "MOV_SAT", kExact, nullptr},
      {"Blend", "input 2 alone, clip, bias 0.25, opacity between", {{0, 1}, {1, 0.25}, {2, 0.4}}, {none, col(B)},
       {}, "MOV_SAT", kExact, nullptr},
      {"Blend", "input 1 alone passes it", {}, {col(A)}, {}, "!LRP", kExact, nullptr},
      {"Blend", "opacity 0 passes input 1", {{2, 0}}, {col(A), col(B)}, {}, "!LRP", kExact, nullptr},
      {"Blend", "two scalars", {{1, 0.25}}, {sca(A), sca(B)}, {}, "LRP ", kExact, nullptr},

      {"Clip", "default bounds", {}, {col(A)}, {}, "MOV_SAT", kExact, nullptr},
      {"Clip", "default bounds, opacity between", {{2, 0.4}}, {col(A)}, {}, "LRP ", kExact, nullptr},
      {"Clip", "bounds -0.5 to 1.25", {{0, -0.5}, {1, 1.25}}, {col(A)}, {}, "MIN ", kExact, nullptr},
      {"Clip", "colour bounds driven", {}, {col(A)}, {{0, col(L)}, {1, col(H)}}, "MIN ", kExact, nullptr},
      {"Clip", "scalar bounds and opacity driven", {}, {col(A)}, {{0, sca(L)}, {1, sca(H)}, {2, sca(O)}}, "LRP ",
       kExact, nullptr},
      {"Clip", "scalar, bounds -0.5 to 1.25", {{0, -0.5}, {1, 1.25}}, {sca(A)}, {}, "MIN ", kExact, nullptr},
      {"Clip", "scalar, colour bounds driven", {}, {sca(A)}, {{0, col(L)}, {1, col(H)}}, "MIN ", kExact, nullptr},
      {"Clip", "opacity 0 passes the input", {{2, 0}}, {col(A)}, {}, "!MAX", kExact, nullptr},

      {"Divide", "by 1 passes the input", {}, {col(A)}, {}, "!MUL", kExact, nullptr},
      {"Divide", "by 1, clip", {{0, 1}}, {col(A)}, {}, "MOV_SAT", kExact, nullptr},
      {"Divide", "by 2", {{1, 2}}, {col(A)}, {}, "MUL ", kExact, nullptr},
      {"Divide", "by -4, opacity between", {{1, -4}, {2, 0.5}}, {col(A)}, {}, "MUL ", kExact, nullptr},
      {"Divide", "by 2.5, clip", {{0, 1}, {1, 2.5}}, {col(A)}, {}, "MUL_SAT", kExact, nullptr},
      {"Divide", "by 2, opacity driven", {{1, 2}}, {col(A)}, {{2, sca(O)}}, "LRP ", kExact, nullptr},
      {"Divide", "by a Number", {}, {col(A)}, {{1, num(-2.5)}}, "MUL ", kExact, nullptr},
      {"Divide", "colour by a colour", {}, {col(A)}, {{1, col(N)}}, "RCP ", kExact, nullptr},
      {"Divide", "colour by a colour, opacity between", {{2, 0.4}}, {col(A)}, {{1, col(N)}}, "LRP ", kExact,
       nullptr},
      {"Divide", "colour by a scalar, clip", {{0, 1}}, {col(A)}, {{1, sca(N)}}, "MUL_SAT", kExact, nullptr},
      {"Divide", "scalar by a colour", {}, {sca(A)}, {{1, col(N)}}, "RCP ", kExact, nullptr},
      {"Divide", "scalar by a scalar", {}, {sca(A)}, {{1, sca(N)}}, "RCP ", kExact, nullptr},
      {"Divide", "scalar by a scalar, clip, opacity between", {{0, 1}, {2, 0.4}}, {sca(A)}, {{1, sca(N)}},
       "LRP_SAT", kExact, nullptr},
      {"Divide", "opacity 0 passes the input", {{1, 2}, {2, 0}}, {col(A)}, {}, "!MUL", kExact, nullptr},
      // The largest finite factor stands for 1 ÷ 0; the product overflows on the GPU.
      {"Divide", "by 0", {{1, 0}}, {col(A)}, {}, "MUL ", kCompileOnly, nullptr},

      {"Log", "colour, base 10", {}, {col(P)}, {}, "0.301030", kApprox, nullptr, kRGBOnly},
      {"Log", "colour, base 2, clip", {{0, 1}, {1, 2}}, {col(P)}, {}, "MUL_SAT", kApprox, nullptr, kRGBOnly},
      {"Log", "colour, opacity between", {{2, 0.4}}, {col(P)}, {}, "LRP ", kApprox, nullptr, kRGBOnly},
      {"Log", "colour, fresh variable", {}, {col(P)}, {}, "LG2", kApprox, nullptr, kRGBOnly | kFresh},
      {"Log", "scalar, base 3", {{1, 3}}, {sca(P)}, {}, "LG2", kApprox, nullptr},
      {"Log", "scalar, clip, opacity driven", {{0, 1}}, {sca(P)}, {{2, sca(O)}}, "LRP_SAT", kApprox, nullptr},
      {"Log", "colour, base driven", {}, {col(P)}, {{1, sca(Q)}}, "RCP ", kApprox, nullptr, kRGBOnly},
      {"Log", "colour, base driven, opacity between", {{2, 0.4}}, {col(P)}, {{1, sca(Q)}}, "LRP ", kApprox, nullptr,
       kRGBOnly},
      {"Log", "scalar, base driven", {}, {sca(P)}, {{1, sca(Q)}}, "RCP ", kApprox, nullptr},
      {"Log", "scalar, base driven, opacity between", {{2, 0.4}}, {sca(P)}, {{1, sca(Q)}}, "LRP ", kApprox,
       nullptr},
      {"Log", "opacity 0 passes the input", {{2, 0}}, {col(P)}, {}, "!LG2", kExact, nullptr},
      // A base of 1 has no finite factor; the largest finite one stands for it.
      {"Log", "base 1", {{1, 1}}, {col(P)}, {}, "LG2", kCompileOnly, nullptr},

      {"Lighten/Max", "two colours", {}, {col(A), col(B)}, {}, "MAX ", kExact, nullptr},
      {"Lighten/Max", "two colours, clip", {{0, 1}}, {col(A), col(B)}, {}, "MAX_SAT", kExact, nullptr},
      {"Lighten/Max", "opacity between", {{1, 0.4}}, {col(A), col(B)}, {}, "LRP ", kExact, nullptr},
      {"Lighten/Max", "clip, opacity driven", {{0, 1}}, {col(A), col(B)}, {{1, sca(O)}}, "LRP_SAT", kExact,
       nullptr},
      {"Lighten/Max", "input 1 alone passes it, also clipping", {{0, 1}}, {col(A)}, {}, "!MAX", kExact, nullptr},
      {"Lighten/Max", "input 2 alone, clip", {{0, 1}}, {none, col(B)}, {}, "MOV_SAT", kExact, nullptr},
      {"Lighten/Max", "input 2 alone, clip, opacity between", {{0, 1}, {1, 0.4}}, {none, col(B)}, {}, "MOV_SAT",
       kExact, nullptr},
      {"Lighten/Max", "input 2 alone passes it", {}, {none, col(B)}, {}, "!MAX", kExact, nullptr},
      {"Lighten/Max", "opacity 0 passes input 1", {{1, 0}}, {col(A), col(B)}, {}, "!MAX", kExact, nullptr},
      {"Lighten/Max", "colour and scalar", {}, {col(A), sca(B)}, {}, "MAX ", kExact, nullptr},

      TWO_INPUT_ROWS("Darken/Min", "MIN"),
      TWO_INPUT_ROWS("Multiply", "MUL"),
      TWO_INPUT_ROWS("Subtract", "SUB"),

      {"Reciprocal", "colour", {}, {col(N)}, {}, "RCP ", kExact, nullptr},
      {"Reciprocal", "colour, clip", {{0, 1}}, {col(N)}, {}, "RCP_SAT", kExact, nullptr},
      {"Reciprocal", "scalar", {}, {sca(N)}, {}, "RCP ", kExact, nullptr},
      {"Reciprocal", "scalar, clip", {{0, 1}}, {sca(N)}, {}, "RCP_SAT", kExact, nullptr},

      {"Raise to power", "power 1 passes the input", {}, {col(P)}, {}, "!POW", kExact, nullptr},
      {"Raise to power", "power 1, clip", {{0, 1}}, {col(P)}, {}, "MOV_SAT", kExact, nullptr},
      {"Raise to power", "colour, power 2", {{1, 2}}, {col(P)}, {}, "POW ", kApprox, nullptr},
      {"Raise to power", "scalar, power -0.5", {{1, -0.5}}, {sca(P)}, {}, "POW ", kApprox, nullptr},
      {"Raise to power", "colour, power 0.5, clip", {{0, 1}, {1, 0.5}}, {col(P)}, {}, "POW_SAT", kApprox, nullptr},
      {"Raise to power", "power from a Number", {}, {col(P)}, {{1, num(2)}}, "2.000000", kApprox, nullptr},
      {"Raise to power", "colour to a colour power", {}, {col(P)}, {{1, col(Q)}}, "POW ", kApprox, nullptr},
      {"Raise to power", "colour to a scalar power", {}, {col(P)}, {{1, sca(Q)}}, "POW ", kApprox, nullptr},
      {"Raise to power", "scalar to a colour power", {}, {sca(P)}, {{1, col(Q)}}, "POW ", kApprox, nullptr},
      {"Raise to power", "scalar to a scalar power, clip", {{0, 1}}, {sca(P)}, {{1, sca(Q)}}, "POW_SAT", kApprox,
       nullptr},

      {"Change Range", "default ranges pass the input", {}, {col(A)}, {}, "!MAD", kExact, nullptr},
      {"Change Range", "0..2 onto 0..1", {{1, 2}}, {col(A)}, {}, "0.500000", kExact, nullptr},
      {"Change Range", "-1..1 onto 0..1", {{0, -1}, {1, 1}}, {col(A)}, {}, "MAD ", kExact, nullptr},
      {"Change Range", "0..1 onto 1..2", {{2, 1}, {3, 2}}, {col(A)}, {}, "MAD ", kExact, nullptr},
      {"Change Range", "-0.5..1.5 onto -3..5", {{0, -0.5}, {1, 1.5}, {2, -3}, {3, 5}}, {col(A)}, {}, "MAD ", kExact,
       nullptr},
      {"Change Range", "input max driven, onto -3..5", {{2, -3}, {3, 5}}, {col(A)}, {{1, sca(P)}}, "RCP ", kExact,
       nullptr},
      {"Change Range", "input max driven by a colour", {}, {col(A)}, {{1, col(P)}}, "RCP ", kExact, nullptr},
      {"Change Range", "input range driven by scalars", {}, {col(A)}, {{0, sca(L)}, {1, sca(H)}}, "SUB ", kExact,
       nullptr},
      {"Change Range", "input range driven by colours, onto -3..5", {{2, -3}, {3, 5}}, {col(A)},
       {{0, col(L)}, {1, col(H)}}, "SUB ", kExact, nullptr},
      {"Change Range", "output max driven", {}, {col(A)}, {{3, sca(Q)}}, "MAD ", kExact, nullptr},
      {"Change Range", "output range driven, from -0.5..1.5", {{0, -0.5}, {1, 1.5}}, {col(A)},
       {{2, sca(L)}, {3, sca(H)}}, "SUB ", kExact, nullptr},
      {"Change Range", "input max from a Number", {}, {col(A)}, {{1, num(4)}}, "0.250000", kExact, nullptr},
      {"Change Range", "scalar, -1..1 onto -3..5", {{0, -1}, {1, 1}, {2, -3}, {3, 5}}, {sca(A)}, {}, "MAD ", kExact,
       nullptr},

      // ----- vector math
      {"Distance 3D", "two colours", {}, {col(A), col(B)}, {}, "POW ", kApprox, distance3D},
      {"Distance 3D", "two colours, clip", {{0, 1}}, {col(A), col(B)}, {}, "POW_SAT", kApprox, distance3D},
      {"Distance 3D", "colour and scalar", {}, {col(A), sca(B)}, {}, "DP3", kApprox, distance3D},
      {"Distance 3D", "colour alone passes it", {}, {col(A)}, {}, "!DP3", kExact, distance3D},
      {"Distance 3D", "colour alone, clip", {{0, 1}}, {col(A)}, {}, "MOV_SAT", kExact, distance3D},
      {"Distance 3D", "scalar alone", {}, {none, sca(B)}, {}, "!DP3", kExact, distance3D},
      {"Dot Product 3D", "two colours", {}, {col(A), col(B)}, {}, "DP3", kExact, dotProduct3},
      {"Dot Product 3D", "colour and scalar", {}, {col(A), sca(B)}, {}, "DP3", kExact, dotProduct3},
      {"Dot Product 3D", "input 2 alone passes it", {}, {none, col(B)}, {}, "!DP3", kExact, dotProduct3},
      {"Normalize 3D", "vector in the input's variable", {}, {col(A)}, {}, "!.a, image1.a", kApprox,
       normalizedVector},
      {"Normalize 3D", "vector, fresh variable", {}, {col(A)}, {}, ".a, image1.a", kApprox, normalizedVector,
       kFresh},
      {"Normalize 3D", "length", {}, {col(A)}, {}, "RCP ", kApprox, vectorLength, 0, 1},
      {"Normalize 3D", "length, fresh variables", {}, {col(A)}, {}, "RCP ", kApprox, vectorLength, kFresh, 1},
      {"Rotate Vector 3D", "no rotation", {}, {col(A)}, {}, "-0.000000", kExact, rotate3D},
      {"Rotate Vector 3D", "x 30, y -45, z 60", {{0, 30}, {1, -45}, {2, 60}}, {col(A)}, {}, "DP3", kExact,
       rotate3D},
      {"Rotate Vector 3D", "x 30, y -45, z 60, fresh variable", {{0, 30}, {1, -45}, {2, 60}}, {col(A)}, {},
       ".a, image1.a", kExact, rotate3D, kFresh},
      {"Rotate Vector 3D", "z from a Number", {{0, 10}}, {col(A)}, {{2, num(7.5)}}, "!COS", kExact, rotate3D},
      {"Rotate Vector 3D", "z per pixel", {}, {col(A)}, {{2, sca(Z)}}, "COS", kApprox, rotate3D},
      {"Rotate Vector 3D", "z per pixel, x 30, y -45", {{0, 30}, {1, -45}}, {col(A)}, {{2, sca(Z)}}, "MAD ",
       kApprox, rotate3D},
      {"Rotate Vector 3D", "z per pixel, x 30, y -45, fresh variable", {{0, 30}, {1, -45}}, {col(A)},
       {{2, sca(Z)}}, "MAD ", kApprox, rotate3D, kFresh},

      // ----- value nodes
      {"Color", "constant", {{0, 0.25}, {1, -1.5}, {2, 2}, {3, 0.5}}, {}, {}, "fcolor1", kExact, colourNode},
      {"Color", "red and alpha driven", {{1, 0.75}, {2, -0.25}}, {}, {{0, sca(A)}, {3, sca(B)}}, "MOV ", kExact,
       colourNode},
      {"Color Picker", "picker 1", {}, {}, {}, "pick1", kExact, colourPicker},
      {"Color Picker", "picker 3", {{0, 3}}, {}, {}, "pick1", kExact, colourPicker},
      {"Number", "constant", {{0, 0.5}}, {}, {}, "0.500000", kExact, numberNode},
      {"Number", "negative", {{0, -2.75}}, {}, {}, "-2.750000", kExact, numberNode},
      {"Number", "driven", {}, {}, {{0, sca(A)}}, "image1.r", kExact, numberNode},
      {"Slider", "slider 1", {}, {}, {}, "slide1", kExact, sliderNode},
      {"Slider", "slider 6", {{0, 6}}, {}, {}, "slide1", kExact, sliderNode},
      {"Slider", "not connected", {{0, 0}}, {}, {}, nullptr, kExact, sliderNode},
      {"Color Picker", "not connected", {{0, 0}}, {}, {}, nullptr, kExact, colourPicker},

      // ----- channels and routing
      {"Scalar", "colour", {}, {col(A)}, {}, "image1.r", kExact, scalarOf},
      {"Scalar", "fed by a scalar", {}, {sca(B)}, {}, "image1.r", kExact, scalarOf},
      {"Separate RGBA", "red", {}, {col(A)}, {}, "image1.r", kExact, separateRGBA, 0, 0},
      {"Separate RGBA", "green", {}, {col(A)}, {}, "image1.g", kExact, separateRGBA, 0, 1},
      {"Separate RGBA", "blue", {}, {col(A)}, {}, "image1.b", kExact, separateRGBA, 0, 2},
      {"Separate RGBA", "alpha", {}, {col(A)}, {}, "image1.a", kExact, separateRGBA, 0, 3},
      {"Separate RGBA", "blue fed by a scalar", {}, {sca(B)}, {}, "image1.r", kExact, separateRGBA, 0, 2},
      {"Combine RGBA", "four colours", {}, {col(A), col(B), col(C), col(N)}, {}, "MOV ", kExact, combineRGBA},
      {"Combine RGBA", "four scalars, clip", {{0, 1}}, {sca(A), sca(B), sca(C), sca(N)}, {}, "MOV_SAT", kExact,
       combineRGBA},
      {"Combine RGBA", "green alone", {}, {none, col(B)}, {}, ".rb, 0.0", kExact, combineRGBA},
      {"Combine RGBA", "red in its own variable", {}, {col(A), sca(B)}, {}, "!.r, image1.r", kExact, combineRGBA},
      {"Combine RGBA", "red, fresh variable", {}, {col(A), sca(B)}, {}, ".r, image1.r", kExact, combineRGBA,
       kFresh},
      {"Combine RGBA", "alpha unconnected, clip", {{0, 1}}, {col(A), col(B), col(C)}, {}, ".a, 1.0", kExact,
       combineRGBA},
      {"Combine RGBA", "nothing connected", {}, {}, {}, ", 0.0", kExact, combineRGBA},
      {"Switch Channels", "identity passes the input", {}, {col(A)}, {}, "!MOV image", kExact, switchChannels},
      {"Switch Channels", "identity, clip", {{0, 1}}, {col(A)}, {}, ".rgba", kExact, switchChannels},
      {"Switch Channels", "green, blue, alpha, red", {{1, 1}, {2, 2}, {3, 3}, {4, 0}}, {col(A)}, {}, ".gbar", kExact,
       switchChannels},
      {"Switch Channels", "alpha full off", {{4, 5}}, {col(A)}, {}, ".rgbr", kExact, switchChannels},
      {"Switch Channels", "red full on, blue full off, clip", {{0, 1}, {1, 4}, {3, 5}}, {col(A)}, {}, ".rb, {1.0",
       kExact, switchChannels},
      {"Switch Channels", "all constant", {{1, 4}, {2, 5}, {3, 4}, {4, 5}}, {col(A)}, {}, ".rgba, {", kExact,
       switchChannels},
      {"Switch Channels", "scalar, green full on", {{2, 4}}, {sca(A)}, {}, ".g, {", kExact, switchChannels},
      {"Switch", "whole branch, input 1", {}, {col(A), col(B)}, {}, "!CMP", kExact, switchInputs},
      {"Switch", "whole branch, input 2", {{0, 1}}, {col(A), col(B)}, {}, "!TEX image1", kExact, switchInputs},
      {"Switch", "input 1 if sel > 0", {{1, 0}}, {col(A), col(B)}, {{0, col(S)}}, "CMP", kExact, switchInputs},
      {"Switch", "input 1 if sel >= 0", {{1, 1}}, {col(A), col(B)}, {{0, col(S)}}, "SUB temp1", kExact,
       switchInputs},
      {"Switch", "input 2 if sel > 0", {{1, 2}}, {col(A), col(B)}, {{0, col(S)}}, "CMP", kExact, switchInputs},
      {"Switch", "input 2 if sel >= 0", {{1, 3}}, {col(A), col(B)}, {{0, col(S)}}, "SUB temp1", kExact,
       switchInputs},
      {"Switch", "input 1 if sel >= 0, fresh variable", {{1, 1}}, {col(A), col(B)}, {{0, col(S)}}, "!temp",
       kExact, switchInputs, kFresh},
      {"Switch", "input 2 if sel >= 0, fresh variable", {{1, 3}}, {col(A), col(B)}, {{0, col(S)}}, "!temp",
       kExact, switchInputs, kFresh},
      {"Switch", "input 2 if sel > 0, scalar select", {{1, 2}}, {col(A), col(B)}, {{0, sca(S)}}, "CMP", kExact,
       switchInputs},
      {"Switch", "per pixel, input 2 alone passes it", {}, {none, col(B)}, {{0, col(S)}}, "!CMP", kExact,
       switchInputs},
  };
  return rows;
}

#undef UNARY_ROWS
#undef TWO_INPUT_ROWS

// ----- building trees

FluxelNode* addNode(FluxelTree& tree, const std::string& display) {
  // The registry is searched by display name, so the node classes must be registered before any
  // tree is built; SetUp does that.
  const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassNamed(display);
  // RenderTree passes this null on to the test, which asserts on it. The helpers that ask for
  // fixed names such as "Number" or "Scalar" use the result unchecked.
  if (!k) return nullptr;
  // The local Ref ends with this function. The raw pointer handed back relies on the tree holding
  // the node, so it must not be used after the tree is gone.
  Ref<FluxelNode> node = k->makeNode(display, &tree);
  tree.addNode(node.get());
  return node.get();
}

void applySettings(FluxelNode* node, const std::vector<Setting>& settings) {
  for (const Setting& s : settings) {
    // The index is not range-checked; a row must name a parameter the node has.
    FluxelParameter* p = node->parameters()[size_t(s.index)].get();
    // The parameter's own type decides what the table number means: 1 is true for a boolean, item
    // 1 for a popup and 1.0 for a float. The same {0, 1} therefore turns on clip in Add and picks
    // slider 1 in Slider.
    if (p->paramType() == kFluxelParameterType_Boolean) p->setBoolValue(s.value != 0);
    else if (p->paramType() == kFluxelParameterType_Enum) p->setIndexOfSelectedItem(int64_t(s.value));
    else p->setFloatValue(float(s.value));
    // Called after the value is stored, once per setting, so the node can react to the new value
    // before the next one is applied.
    node->valueChangedForParameter(p);
  }
}

// The value goes through a float parameter, so the fold gets it in single precision, as the
// texture does.
FluxelNode* makeNumber(FluxelTree& tree, double value) {
  FluxelNode* n = addNode(tree, "Number");
  applySettings(n, {{0, value}});
  return n;
}

// The tree a row renders: images through texture source nodes.
class RenderTree {
 public:
  // The order is fixed: the tested node and its settings, then its feeds, then the root. The
  // change is reported to the tree once at the end, when the whole graph is connected.
  explicit RenderTree(const Case& row) : tree(FluxelTree::create(false)) {
    node = addNode(*tree, row.node);
    // Leaves the tree without a root connection. The test has to assert on `node` before it
    // generates or renders anything.
    if (!node) return;
    applySettings(node, row.settings);
    // The position in the list is the port number, so unused entries are skipped without moving
    // the ones after them.
    for (size_t i = 0; i < row.inputs.size(); ++i)
      if (row.inputs[i].used()) node->connectInputAtIndexToNodeOutputIndex(int64_t(i), feed(row.inputs[i]), 0);
    // Drives are connected after the settings are applied, and each takes output 0 of its feed.
    for (const Drive& d : row.drives) node->connectParameterAtIndexToNodeOutputIndex(d.parameter, feed(d.feed), 0);
    FluxelNode* root = node;
    int64_t rootOutput = row.output;
    // Both assignments belong to the if, joined by the comma. The witness must receive the tested
    // output number before it is reset to 0, which then names the Add node's output. In the
    // "length, fresh variables" row, 1 goes to the witness and 0 to the root.
    if (row.flags & kFresh) root = addWitness(row, node, rootOutput), rootOutput = 0;
    tree->connectInputAtIndexToNodeOutputIndex(0, root, rootOutput);
    tree->connectionsWereModified();
  }

  Ref<FluxelTree> tree;
  // Not owned here; it points into `tree` and is valid only as long as that is.
  FluxelNode* node = nullptr;
  std::map<int, int> units;  // image → texture unit (1-based, as the source popup counts)

 private:
  // One source node per image, however often a row uses it. An Add row fed with A, A and C
  // therefore has two sources, A on unit 1 and C on unit 2, and its first two ports share one
  // variable. A source for each use would lose that form.
  FluxelNode* source(int image) {
    auto it = sources_.find(image);
    if (it != sources_.end()) return it->second;
    // Units are handed out in order of first use, inputs before drives. The size has to be read
    // before this image is entered into the map, or the number would be one too high.
    const int unit = int(units.size()) + 1;
    units[image] = unit;
    auto s = FluxelTextureSourceNode::createWithTextureUnit("image", unit);
    tree->addNode(s.get());
    return sources_[image] = s.get();
  }
  // Makes a new Number or Scalar node per call, but the Scalar nodes of one image still share its
  // source. All the nodes returned deliver their value at output 0.
  FluxelNode* feed(const Feed& f) {
    if (!std::isnan(f.number)) return makeNumber(*tree, f.number);
    FluxelNode* s = source(f.image);
    if (!f.scalar) return s;
    FluxelNode* scalar = addNode(*tree, "Scalar");
    scalar->connectInputAtIndexToNodeOutputIndex(0, s, 0);
    return scalar;
  }
  // root = node + Π(input images) · 0: every input image has a second reader,
  // so no node can compute in its variable.
  FluxelNode* addWitness(const Case& row, FluxelNode* tested, int64_t output) {
    FluxelNode* zero = addNode(*tree, "Color");
    // The Color node's alpha is 1 by default, so it is set to 0 here; otherwise the product would
    // add the images' alphas to the result.
    applySettings(zero, {{3, 0}});
    FluxelNode* product = zero;
    // Chains the factors: for inputs A and B it builds B * (A * 0). Only inputs take part; images
    // that merely drive a parameter get no second reader here.
    for (const Feed& f : row.inputs) {
      if (f.image < 0) continue;
      FluxelNode* mul = addNode(*tree, "Multiply");
      mul->connectInputAtIndexToNodeOutputIndex(0, source(f.image), 0);
      mul->connectInputAtIndexToNodeOutputIndex(1, product, 0);
      product = mul;
    }
    FluxelNode* sum = addNode(*tree, "Add");
    // Both addends go to the first two ports of Add. The product is 0 because the image values are
    // finite, so the formula of the tested node still holds for the sum.
    sum->connectInputAtIndexToNodeOutputIndex(0, tested, output);
    sum->connectInputAtIndexToNodeOutputIndex(1, product, 0);
    return sum;
  }
  // Raw pointers to nodes in `tree`, keyed by image. It only serves to find a source again.
  std::map<int, FluxelNode*> sources_;
};

// The node's fold over the same tree built from Number nodes holding one
// pixel's channel values.
std::optional<double> foldedValue(const Case& row, int pixel, int channel) {
  // A Number carries one value, so the tree is built anew for each pixel and channel. Add on pixel
  // 0, green, gets -0.5 and 0.5 and folds to 0. The node is used unchecked, which is fine because
  // the test has asserted that its class exists.
  auto tree = FluxelTree::create(false);
  FluxelNode* node = addNode(*tree, row.node);
  applySettings(node, row.settings);
  for (size_t i = 0; i < row.inputs.size(); ++i)
    if (row.inputs[i].used())
      node->connectInputAtIndexToNodeOutputIndex(int64_t(i), makeNumber(*tree, pixelValue(row.inputs[i], pixel, channel)),
                                                 0);
  // Driven parameters become constants as well, since one varying input would keep the node from
  // folding. A scalar drive gives the same red value for all four channels.
  for (const Drive& d : row.drives)
    node->connectParameterAtIndexToNodeOutputIndex(d.parameter, makeNumber(*tree, pixelValue(d.feed, pixel, channel)),
                                                   0);
  tree->connectInputAtIndexToNodeOutputIndex(0, node, row.output);
  // Has to come before the two questions below, so that they are asked of the finished graph.
  tree->connectionsWereModified();
  // No value means the node can't be computed from constants. The test reports that as a failure
  // of the row, which then needs a written formula.
  if (!node->outputsFloat()) return std::nullopt;
  return double(node->floatValue());
}

// The input port that the rendered node passes through as a no-op, or -1.
int passedThroughPort(FluxelNode* node) {
  FluxelInput* passthru = nullptr;
  auto* test = dynamic_cast<FluxelNoopTest*>(node);
  // Three cases give -1: the node has no no-op test, it is not a no-op with its present settings,
  // or it names no input to pass through.
  if (!test || !test->isNoopWithPassthruInputPtr(&passthru) || !passthru) return -1;
  // The node reports an input object, while the table counts ports, so the object is looked up by
  // identity.
  for (int64_t i = 0; i < node->inputCount(); ++i)
    if (node->inputs()[size_t(i)].get() == passthru) return int(i);
  return -1;
}

// gtest accepts only letters, digits and underscores in these names and wants them unique.
// Replacing the other characters could make two forms alike, so the index is appended: the first
// row becomes Absolute_Value_colour_0. Inserting a row renumbers those after it.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.node) + "_" + info.param.form;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + "_" + std::to_string(info.index);
}

// ----- the test

class OperatorRender : public kirontest::GPUTest, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs before each row, so no textures, context or engine are carried over from one row to the
  // next. The base class goes first because the textures and the surface are GPU objects.
  void SetUp() override {
    GPUTest::SetUp();
    // Must run before the test body, where addNode looks the classes up by name.
    CascorRegisterNodeClasses();
    for (int i = 0; i < kImageCount; ++i)
      textures_[size_t(i)] = kirontest::makeFloatTexture(kWidth, 1, kirontest::Pixels(kImages[i], kImages[i] + 16));
    KRError err{};
    // A float surface keeps results below 0 and above 1. With a normalised format the unclipped
    // rows would read back clamped values and could not be told from the clipped ones.
    surface_ = KRSurfaceCreate(kWidth, 1, kKRPixelFormat_RGBAFloat, &err);
    ASSERT_TRUE(surface_);
    context_ = foundation::make<orvkit::OVXRenderContext>();
    // Parameter names count from 0 and the node's popup from 1, which is why sliderNode reads
    // kSliders[slot - 1].
    for (int i = 0; i < 8; ++i)
      context_->setDoubleValueForParameterNamed(kSliders[i], orvkit::OVXStandardParamName(orvkit::kOVXParamKindSlider, i));
    for (int i = 0; i < 4; ++i)
      context_->setRGBAValueForParameterNamed(kPickers[i],
                                              orvkit::OVXStandardParamName(orvkit::kOVXParamKindColorPicker, i));
    engine_ = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  // Takes things down in reverse: the engine and the context, which has the textures set on it, go
  // before the surface and the textures, and the base class comes last.
  void TearDown() override {
    engine_.reset();
    context_.reset();
    KRSurfaceRelease(surface_);
    for (KRTextureRef t : textures_) KRTextureRelease(t);
    GPUTest::TearDown();
  }

  // The compiler's own message for a rejected program.
  static std::string compilerMessage(const std::string& text) {
    // Compiles the text a second time only to get a message. It is called from a failure stream,
    // which gtest evaluates only when the assertion fails, so passing rows don't pay for it.
    KRError err{};
    KRShaderRef shader = KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, &err);
    // The description is copied into a string before KRErrorClear, after which the pointer must
    // not be read. Without a description the fallback text says the program compiled here, so the
    // render failed for another reason.
    std::string message = err.description ? err.description : "(compiled on its own)";
    KRErrorClear(&err);
    if (shader) KRShaderRelease(shader);
    return message;
  }

  // What the pixel should read: the formula's or fold's channels; a scalar
  // result read through a component gets alpha 1 from the program's epilogue.
  std::optional<Values> expected(const Case& row, int pixel, int passedThrough, bool alphaForced) {
    // Three sources in order of priority: the row's formula, the input that a no-op passes
    // through, and the fold. A node with a formula never reaches the second, so its formula has to
    // cover the pass-through forms itself.
    Values want{};
    if (row.formula) {
      want = row.formula(Sample{row, pixel});
    } else if (passedThrough >= 0) {
      want = inputColour(Sample{row, pixel}, passedThrough);
    } else {
      // One fold per channel. The first channel without a value ends the attempt, as a partly
      // known pixel can't be compared.
      for (int c = 0; c < 4; ++c) {
        std::optional<double> v = foldedValue(row, pixel, c);
        if (!v) return std::nullopt;
        want[size_t(c)] = *v;
      }
    }
    // Comes last because it overrides all three sources: whatever the node's alpha would be, the
    // program writes 1 there.
    if (alphaForced) want[3] = 1.0;
    return want;
  }

  // Indexed by Image, so the test can go straight from an entry of RenderTree::units to its
  // texture.
  std::array<KRTextureRef, kImageCount> textures_{};
  KRSurfaceRef surface_ = nullptr;
  Ref<orvkit::OVXRenderContext> context_;
  Ref<FluxelKRMultipassRender> engine_;
};

// Checks a row in stages: the node exists, the program is generated, its text has the expected
// form, it compiles and draws, and the pixels match. The stages that later ones depend on use
// ASSERT, which ends the row.
TEST_P(OperatorRender, RendersItsFormula) {
  const Case& row = GetParam();
  const std::string what = std::string(row.node) + " (" + row.form + ")";
  RenderTree built(row);
  ASSERT_TRUE(built.node) << what << ": no such node class";
  // Only the images this row uses are bound. Units count from 1 in the tree and from 0 in the
  // context, hence the subtraction.
  for (auto [image, unit] : built.units) context_->setKRTextureForIndex(textures_[size_t(image)], unit - 1);

  const std::string text = built.tree->arbFragProgRepresentation();
  // The generator answers a failure with a valid grey program, which would compile and draw.
  // Comparing the text catches that here, rather than as puzzling pixel differences, and also for
  // the rows that skip the comparison.
  ASSERT_NE(text, FluxelFragProgGenerator::greyProgram(FluxelProgramDialect(built.tree->outputDialect())))
      << what << ": the generation failed (grey program)";
  if (row.marks) {
    // Only a leading '!' is a switch, and it is cut off before the search; the rest is matched
    // literally.
    const bool absent = row.marks[0] == '!';
    const std::string mark = absent ? row.marks + 1 : row.marks;
    // Compares "not found" with "should be absent", so one check serves both kinds of mark. It is
    // an EXPECT, so a row with unexpected text still goes on to the pixels, which shows whether
    // only the form or also the result is off.
    EXPECT_EQ(text.find(mark) == std::string::npos, absent)
        << what << ": the program " << (absent ? "holds " : "lacks ") << "\"" << mark << "\"\n" << text;
  }
  ASSERT_TRUE(engine_->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
      built.tree.get(), surface_, KRMakeRect(0, 0, kWidth, 1), context_.get(), nullptr))
      << what << ": the program does not compile (render error " << engine_->lastRenderingError() << "): "
      << compilerMessage(text) << "\n" << text;
  // Placed after the draw, so these rows still prove that the program compiles and renders.
  if (row.tolerance == kCompileOnly) return;

  const kirontest::Pixels got = kirontest::readSurface(surface_);
  // Read from the program text, because whether alpha is forced depends on how the result reaches
  // the root and not on the row alone.
  const bool alphaForced = text.find("MOV result.color.a, 1.0") != std::string::npos;
  const int channels = (row.flags & kRGBOnly) ? 3 : 4;
  // A rendered no-op reads its pass-through input; otherwise the fold holds.
  const int passedThrough = passedThroughPort(built.node);
  for (int p = 0; p < kWidth; ++p) {
    const std::optional<Values> want = expected(row, p, passedThrough, alphaForced);
    ASSERT_TRUE(want) << what << ": the node does not fold over constant inputs";
    for (int c = 0; c < channels; ++c) {
      // The surface is read as interleaved RGBA, laid out like kImages, so p * 4 + c addresses the
      // same pixel and channel in both.
      const double w = (*want)[size_t(c)], g = got[size_t(p * 4 + c)];
      // The allowed error grows with the size of the value but never falls below the plain
      // tolerance: with kExact, 0.1 may be off by 1e-5 and -4 by 4e-5.
      EXPECT_NEAR(g, w, row.tolerance * std::max(1.0, std::fabs(w)))
          << what << ", pixel " << p << " channel " << "rgba"[c] << "\n" << text;
    }
  }
}

// Calls cases() while gtest registers its tests, before any SetUp has run. The table must
// therefore stay plain data and must not touch the node registry or the GPU.
INSTANTIATE_TEST_SUITE_P(EveryForm, OperatorRender, ::testing::ValuesIn(cases()), caseName);

}  // namespace
