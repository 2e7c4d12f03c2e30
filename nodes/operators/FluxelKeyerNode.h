// FluxelKeyerNode: what the four keyers share. Each turns its colour
// "input" into a raw key, remaps it by an "Input black" and an "Input white"
// level and shows it by its "View" popup: "matte" outputs the key as a
// scalar, "composite" the input colour with the key as alpha. A scalar input
// is passed through unchanged. Not a node class of its own: each keyer
// describes itself as a direct subclass of FluxelNode.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelKeyerNode : public FluxelTestedOperatorNode {
 public:
  enum { kView = 0 };
  enum { kViewMatte = 0, kViewComposite = 1 };
  explicit FluxelKeyerNode(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {}) {}

  // A level pair: values, value texts, scale and offset.
  struct Levels {
    float black = 0, white = 1;  // floatValues (0 for a bound driven per pixel)
    std::string blackText, whiteText;
    bool perPixel = false;
    float scale = 1, offset = 0;  // 1/(w − b) or 0 when w = b; 0 − b·scale
    bool isIdentity() const { return black == 0 && white == 1; }
    bool isInversion() const { return black == 1 && white == 0; }
  };

 protected:
  template <class T>
  static foundation::Ref<T> buildKeyer(const std::string& name, std::initializer_list<PortSpec> inputs) {
    auto node = build<T>(name, kFluxelNodeType_Operator, inputs, {{"color"}});
    node->appendPopupParameter("View", {"matte", "composite"}, 0);
    return node;
  }
  void appendLevelParameters(const char* black, double blackDefault, const char* white, double whiteDefault);

  // Needs "input"; a scalar on it is copied; else keyText().
  bool hasRequiredInputs() const override { return connected(0); }
  std::optional<std::string> emitProgram() override;
  virtual std::string keyText(const std::string& out, const std::string& in) = 0;
  // "input" unconnected passes it; otherwise not a no-op.
  NoopDecision decideNoop() override { return connected(0) ? notNoop() : noop(port(0)); }
  // Colour inputs; the output a scalar in the matte view, a colour in the composite view.
  void applyTyping() override;

  bool compositeView() const { return popupIndex(kView) == kViewComposite; }
  std::string viewSwizzle() const { return compositeView() ? ".a" : ""; }
  Levels levels(int blackIndex, int whiteIndex) const;
  // Where the raw key goes (3D and Luma Key): out (".a" in the composite
  // view) when the levels are 0 and 1, else t.a.
  std::string rawKeyDestination(const Levels& l, const std::string& out, const std::string& t) const;
  // The remap of the raw key K into out (3D and Luma Key).
  std::string remapText(const Levels& l, const std::string& out, const std::string& key, const std::string& t) const;
  // The composite view's copy of the colour ("" when computing in place).
  static std::string rgbText(const std::string& out, const std::string& in);
  // Raw key and remap, with the colour in the composite view.
  std::string viewEnding(const std::string& raw, const std::string& remap, const std::string& out,
                         const std::string& in) const;
};
