// FluxelCompositeBlendTemplates: the program text of the ten blend modes of
// the "Over" node, in the premultiplied-foreground form and the straight form.
// Every form ends with "ADD_SAT dest.a, A, background alpha". Called by
// FluxelOpNode_Composite once it has prepared the operands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct FluxelCompositeOperands {
  std::string pre;   // preparation text (opacity, unpremultiplying)
  std::string dest;  // where the result is written: the output variable or a temporary
  std::string A;     // the alpha operand
  std::string FG;    // the foreground colour operand (straight forms)
  std::string fg, bg, bgA, sat;
  std::function<std::string()> t;  // the node's temporary, taken on first use
  std::function<std::string()> u;  // a second, fresh temporary
};

class FluxelCompositeBlendTemplates {
 public:
  // The text of `mode` (0-9; "" outside) in the premultiplied form or the
  // straight form.
  static std::string text(int64_t mode, bool premultipliedForm, const FluxelCompositeOperands& o);
  // Whether the form uses the temporary t.
  static bool usesTemporary(int64_t mode, bool premultipliedForm);
  // Whether the form would read an operand after writing `out`, when `out`
  // is the variable of that operand (in-place reuse of an input variable).
  static bool readsAfterWriting(int64_t mode, bool premultipliedForm, const std::string& out, const std::string& A,
                                const std::string& bg);

 private:
  static std::string premultiplied(int64_t mode, const FluxelCompositeOperands& o);
  static std::string straight(int64_t mode, const FluxelCompositeOperands& o);
};
