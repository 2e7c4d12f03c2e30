/*
 * Builds blend programs by choosing an instruction template for the mode and form and filling its
 * %@ slots with operand names; the arithmetic itself runs later, in the generated program. The
 * builders ask usesTemporary whether to take the temporary t, and readsAfterWriting describes the
 * order of reads and writes inside the same templates. A change to a template can therefore
 * require a change in both.
 */
#include "nodes/operators/FluxelCompositeBlendTemplates.h"

#include "nodes/operators/FluxelProgramTemplate.h"

namespace {

std::string fill(const char* pattern, std::initializer_list<std::string> args) {
  return FluxelProgramTemplate::fill(pattern, args);
}

}  // namespace

// Modes 2, 3 and 7 need t only in the straight form, to hold the foreground times alpha or the
// blended colour before the background is mixed in. A wrong false here would leave an empty
// register name in the text, because the builders then never call o.t().
bool FluxelCompositeBlendTemplates::usesTemporary(int64_t mode, bool premultipliedForm) {
  switch (mode) {
    case 0: return premultipliedForm;
    case 1: return false;
    case 2: case 3: case 7: return !premultipliedForm;
    default: return mode >= 0 && mode <= 9;
  }
}

bool FluxelCompositeBlendTemplates::readsAfterWriting(int64_t mode, bool premultipliedForm, const std::string& out,
                                                      const std::string& A, const std::string& bg) {
  using T = FluxelProgramTemplate;
  // Operands are compared by variable name without their swizzle, so v.a and v.r both count as
  // aliases of v.
  const bool alphaAliased = T::base(A) == out;
  const bool backgroundAliased = T::base(bg) == out;
  // "normal" writes every channel first, then reads A and the background alpha.
  if (mode == 0) return alphaAliased || backgroundAliased;
  // The other forms write only rgb before the final alpha line; the straight
  // "screen" form also reads the background after its first write.
  const bool alphaReadAsColour = alphaAliased && T::swizzle(A) != "a";
  // An rgb write leaves alpha intact, so with out = v an operand A of v.a can still be read in the
  // last line, while v.r has been overwritten by then.
  if (mode == 5 && !premultipliedForm) return alphaReadAsColour || backgroundAliased;
  return alphaReadAsColour;
}

std::string FluxelCompositeBlendTemplates::text(int64_t mode, bool premultipliedForm, const FluxelCompositeOperands& o) {
  // With this guard, the default branches of both builders stand for mode 9 alone.
  if (mode < 0 || mode > 9) return "";
  return premultipliedForm ? premultiplied(mode, o) : straight(mode, o);
}

// Here fg already carries its alpha. The arguments fill the %@ slots strictly in order, starting
// with pre, whose instructions must run before the operands are read; sat is the suffix of the
// opcode before it.
std::string FluxelCompositeBlendTemplates::premultiplied(int64_t mode, const FluxelCompositeOperands& o) {
  const std::string t = usesTemporary(mode, true) ? o.t() : std::string();
  const std::string &pre = o.pre, &out = o.dest, &A = o.A, &fg = o.fg, &bg = o.bg, &bgA = o.bgA, &sat = o.sat;
  switch (mode) {
    // Computes fg + (1 - A) × bg: with A = 0.25, fg = 0.2 and bg = 0.4 the result is 0.5.
    case 0:
      return fill("%@SUB_SAT %@.b, 1.0, %@;\nMAD%@ %@, %@.b, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, A, sat, out, t, bg, fg, out, A, bg, bgA});
    case 1:
      return fill("%@ADD%@ %@.rgb, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n", {pre, sat, out, fg, bg, out, A, bg, bgA});
    case 2:
      return fill("%@SUB%@ %@.rgb, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n", {pre, sat, out, bg, fg, out, A, bg, bgA});
    case 3:
      return fill("%@MAX%@ %@.rgb, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n", {pre, sat, out, fg, bg, out, A, bg, bgA});
    // The minimum needs the plain colour, so fg is divided by its alpha first, and the 0.0000001
    // floor keeps the reciprocal finite at zero alpha. With A = 0.5, fg = 0.3 and bg = 0.8: 0.3 /
    // 0.5 = 0.6, the minimum is 0.6, and mixing by A gives 0.7.
    case 4:
      return fill("%@MAX %@.a, %@, 0.0000001; \nRCP %@.x, %@.a; \nMUL%@ %@.rgb, %@, %@.x; \nMIN%@ %@.rgb, %@, %@; \n"
                  "LRP%@ %@.rgb, %@, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, A, t, t, sat, t, fg, t, sat, t, t, bg, sat, out, A, t, bg, out, A, bg, bgA});
    // Computes 1 - (1 - fg) × (1 - bg), so 0.5 over 0.4 gives 0.7. Both factors are clamped to
    // 0-1, which keeps the result in range without the sat suffix.
    case 5:
      return fill("%@SUB_SAT %@.rgb, 1.0, %@;\nSUB_SAT %@.rgb, 1.0, %@;\nMUL %@.rgb, %@, %@;\nSUB %@.rgb, 1.0, %@;\n"
                  "ADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, bg, out, fg, t, t, out, out, t, out, A, bg, bgA});
    case 6:
      return fill("%@MAX %@.a, %@, 0.0000001; \nRCP %@.x, %@.a; \nMUL%@ %@.rgb, %@, %@.x; \nMUL %@.rgb, %@, %@; \n"
                  "LRP%@ %@.rgb, %@, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, A, t, t, sat, t, fg, t, t, t, bg, sat, out, A, t, bg, out, A, bg, bgA});
    case 7:
      return fill("%@SUB %@.rgb, %@, %@; \nABS%@ %@.rgb, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, out, bg, fg, sat, out, out, out, A, bg, bgA});
    // Computes 1 - |1 - fg - bg|: 0.7 and 0.6 give 0.3, then -0.3, then 0.3, and finally 0.7.
    case 8:
      return fill("%@SUB %@.rgb, 1.0, %@; \nSUB %@.rgb, %@, %@; \nABS %@.rgb, %@; \nSUB%@ %@.rgb, 1.0, %@; \n"
                  "ADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, fg, t, bg, t, t, t, sat, out, t, out, A, bg, bgA});
    // Computes fg + bg - 2 × fg × bg. The sum waits in t while the product is built in out, so
    // 0.25 and 0.5 give 0.75 - 0.25 = 0.5.
    default:
      return fill("%@ADD %@.rgb, %@, %@; \nMUL %@.rgb, %@, %@; \nMUL %@.rgb, 2.0, %@; \nSUB%@ %@.rgb, %@, %@; \n"
                  "ADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, fg, bg, out, fg, bg, out, out, sat, out, t, out, out, A, bg, bgA});
  }
}

// FG has not been multiplied by alpha, so each form applies A itself, either by scaling FG or by
// using A as the weight of a final LRP.
std::string FluxelCompositeBlendTemplates::straight(int64_t mode, const FluxelCompositeOperands& o) {
  const std::string t = usesTemporary(mode, false) ? o.t() : std::string();
  const std::string &pre = o.pre, &out = o.dest, &A = o.A, &FG = o.FG, &bg = o.bg, &bgA = o.bgA, &sat = o.sat;
  switch (mode) {
    case 0:
      return fill("%@LRP%@ %@, %@, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n", {pre, sat, out, A, FG, bg, out, A, bg, bgA});
    case 1:
      return fill("%@MAD%@ %@.rgb, %@, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, sat, out, FG, A, bg, out, A, bg, bgA});
    case 2:
      return fill("%@MUL %@.rgb, %@, %@; \nSUB%@ %@.rgb, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, FG, A, sat, out, bg, t, out, A, bg, bgA});
    case 3:
    case 4:
    case 6: {
      // These three modes differ in one opcode. The leading %@ belongs to this piece and takes
      // pre, so the argument list below starts with it.
      const char* op = mode == 3 ? "%@MAX" : mode == 4 ? "%@MIN" : "%@MUL";
      return fill((std::string(op) + " %@.rgb, %@, %@; \nLRP%@ %@.rgb, %@, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n").c_str(),
                  {pre, t, FG, bg, sat, out, A, t, bg, out, A, bg, bgA});
    }
    // The scaled foreground goes into out before bg is read, which is why readsAfterWriting
    // rejects a background held in out for this form.
    case 5:
      return fill("%@MUL_SAT %@.rgb, %@, %@; \nSUB_SAT %@.rgb, 1.0, %@;\nSUB_SAT %@.rgb, 1.0, %@;\nMUL %@.rgb, %@, %@;\n"
                  "SUB %@.rgb, 1.0, %@;\nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, out, FG, A, t, bg, out, out, t, t, out, out, t, out, A, bg, bgA});
    case 7:
      return fill("%@MUL %@.rgb, %@, %@; \nSUB %@.rgb, %@, %@; \nABS%@ %@.rgb, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, FG, A, t, bg, t, sat, out, t, out, A, bg, bgA});
    case 8:
      return fill("%@MUL %@.rgb, %@, %@; \nSUB %@.rgb, 1.0, %@; \nSUB %@.rgb, %@, %@; \nABS %@.rgb, %@; \n"
                  "SUB%@ %@.rgb, 1.0, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, t, FG, A, t, t, t, bg, t, t, t, sat, out, t, out, A, bg, bgA});
    default: {
      const std::string u = o.u();  // t may still hold A in its alpha
      return fill("%@MUL %@.rgb, %@, %@; \nADD %@.rgb, %@, %@; \nMUL %@.rgb, 2.0, %@; \nSUB %@.rgb, %@, %@; \n"
                  "LRP%@ %@.rgb, %@, %@, %@; \nADD_SAT %@.a, %@, %@%@; \n",
                  {pre, u, FG, bg, t, FG, bg, u, u, t, t, u, sat, out, A, t, bg, out, A, bg, bgA});
    }
  }
}
