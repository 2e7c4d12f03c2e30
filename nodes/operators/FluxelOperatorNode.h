// FluxelOperatorNode: the frame shared by the pixel operator node classes.
//
// An operator node turns one pixel's input values into output values with a
// few fragment-program instructions. Everything the classes share lives here,
// so that each class states only its own ports, parameters, program text and
// fold formula:
//   - class metadata and construction: `describe<T>()` makes the class
//     descriptor (a direct subclass of FluxelNode as documents and the
//     registry see it), `build<T>()` makes the ports and runs the designated
//     constructor; the class then appends its parameters in fixed order;
//   - parameters are read by index only, and every read is bounds-checked,
//     because a document may carry fewer parameters than the class makes
//     (a missing "Clip to 0-1" reads NO, a missing "Effect opacity" reads 1);
//   - the standard parameters: "Clip to 0-1" gives the text "_SAT" behind the
//     opcode of the last instruction that writes the output; "Effect opacity"
//     is *settled at one* / *at zero* when it is constant (not driven, or
//     driven by a folding node) and exactly 1.0 / 0.0, and otherwise mixes
//     the operation's result with the node's first input through LRP;
//   - program-text helpers (output and input variables, temporaries, value
//     texts) and the frame's check order before a node emits instructions:
//     folded → "", required inputs missing → none, no-op → "";
//   - constant folding: the class gives f in double precision; the frame
//     mixes it with the first input by the opacity and clips in single
//     precision, and never answers a non-finite value (it would print as
//     "inf" or "nan", which no program compiler accepts);
//   - decode upgrades by parameter count, run after the base decoding, and
//     the renaming of parameters from the class's `nodeParameterNames`.
//
// Numbers in program text are C-locale "%f" renderings (foundation::format).
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"

class FluxelOperatorNode : public FluxelNode {
 public:
  // Indexes of the standard parameters in the class's list (-1: none).
  struct StandardParameters {
    int clip = -1;
    int opacity = -1;
  };

  // One port of the constructor's port lists.
  struct PortSpec {
    const char* name;
    FluxelPortDataType type = kFluxelPortDataType_Color;
  };

  // A parameter inserted into documents written before it existed: when the
  // decoded count equals `whenCount`, `make` is inserted at `insertAt`
  // (-1: appended).
  struct ParameterUpgrade {
    size_t whenCount;
    int insertAt;
    std::function<foundation::Ref<FluxelParameter>(FluxelNode*)> make;
  };

  FluxelOperatorNode(FluxelNodeInit init, StandardParameters standard);

  // The descriptor of operator class T; its factory is T::create(name, tree).
  template <class T>
  static FluxelNodeClass describe(std::string className, FluxelNodeClass::Info info) {
    return FluxelNodeClass::describe<T>(std::move(className), &FluxelNode::classDescriptor(), std::move(info),
                                        [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> {
                                          return T::create(name, tree);
                                        });
  }

  // Makes the ports and runs the designated constructor of T.
  template <class T>
  static foundation::Ref<T> build(const std::string& name, FluxelNodeType type, std::initializer_list<PortSpec> ins,
                                  std::initializer_list<PortSpec> outs) {
    std::vector<foundation::Ref<FluxelInput>> inputs;
    std::vector<foundation::Ref<FluxelOutput>> outputs;
    for (const PortSpec& p : ins) inputs.push_back(foundation::make<FluxelInput>(p.type, p.name));
    for (const PortSpec& p : outs) outputs.push_back(foundation::make<FluxelOutput>(p.type, p.name));
    return makeWithDesignatedInit<T>(name, type, std::move(inputs), std::move(outputs));
  }

  // ----- decoding
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  // Brings a decoded parameter list up to the class's current one.
  void upgradeParametersAfterDecoding();
  // Gives `node` the names of its class's `nodeParameterNames`; logs and
  // changes nothing when the counts differ. Answers whether names were applied.
  static bool renameParametersFromClassNames(FluxelNode& node);

  // ----- folding
  float floatValue() const override;

  // Largest finite stand-in for a value that program text cannot carry:
  // ±infinity becomes ±FLT_MAX, NaN becomes 0.
  static double finiteForProgram(double value);
  // The frame's clip in single precision: (|r| + 1 − |r − 1|) · 0.5.
  static float clipToUnit(double r);

  // The frame's checks, then emitProgram().
  std::optional<std::string> createFragProgString() override;

 protected:
  // ----- class hooks
  // Upgrades of older documents; by default "Effect opacity" appended to a
  // list that ends just before it.
  virtual std::vector<ParameterUpgrade> parameterUpgrades() const;
  // The node's function f in double precision, from inputValue/paramValue.
  virtual double foldFunction() const { return 0.0; }
  // The value that the opacity mixes the result with (input 0 by default).
  virtual double foldMixValue() const { return inputValue(0); }
  // Whether the node has the inputs it needs to emit text (any input).
  virtual bool hasRequiredInputs() const;
  // The node's instructions once the frame's checks passed.
  virtual std::optional<std::string> emitProgram() { return std::string(); }

  // ----- parameters (bounds-checked)
  void appendClipParameter();
  void appendOpacityParameter();
  // A float parameter; `colourInput` retypes its input port to colour so
  // that a colour can drive it per channel.
  void appendFloatParameter(const char* name, double min, double max, double defaultValue, bool colourInput = false);
  void appendBooleanParameter(const char* name, bool defaultValue);
  void appendPopupParameter(const char* name, std::vector<std::string> items, int64_t selected);
  FluxelParameter* param(int index) const { return parameterAtIndex(index); }
  bool boolParam(int index, bool fallback = false) const;
  int64_t popupIndex(int index, int64_t fallback = 0) const;
  double paramValue(int index, double fallback) const;
  // Driven by a node that does not fold.
  bool isPerPixel(int index) const;
  // Driven at all (connected).
  bool isDriven(int index) const;
  // Its fragProgVariableName, or the "%f" text of `fallback` when missing.
  std::string valueText(int index, double fallback) const;
  // The driving output's type is colour.
  bool drivenByColour(int index) const;

  const StandardParameters& standard() const { return standard_; }
  bool clipEnabled() const { return boolParam(standard_.clip); }
  std::string sat() const { return clipEnabled() ? "_SAT" : ""; }
  bool opacityPerPixel() const;
  bool opacitySettledAtOne() const;
  bool opacitySettledAtZero() const;
  std::string opacityText() const { return valueText(standard_.opacity, 1.0); }

  // ----- inputs
  bool connected(int i) const;
  // The connected output's type is colour.
  bool sourceIsColour(int i) const;
  int connectedInputCount() const;
  // The folding value of the node on input i; 0 when unconnected.
  double inputValue(int i) const;

  // ----- program text
  std::string outVar() { return fragProgVariableNameForOutputAtIndex(0).value_or(""); }
  std::string inVar(int i) const;
  std::string paramVar(int index) const;  // variable of the parameter's input port
  std::string temp();
  std::string freshTemp();
  // "LRP%@ %@, %@, %@, %@; \n" with sat, out, the opacity, t and x.
  std::string opacityMix(const std::string& out, const std::string& t, const std::string& x) const;
  // One instruction "<opcode><sat> out, <operands>in; \n" on input 0 when the
  // opacity is settled at one; else the same into a temporary and the mix.
  std::string unaryOpacityForm(const char* opcode, const char* leadingOperands);
  // Inputs 0 and 1 combined by `opcode` ("SUB", "MIN", "MUL"): both connected
  // "<opcode><sat> out, in1, in2;\n", else a saturating copy of the one.
  std::string twoInputProgram(const char* opcode);

  // ----- typing and node type
  void followInputType();
  // 1 when some input (or per-pixel parameter input among `params`) is
  // connected and every connected one is scalar, else 2.
  void allInputsType(std::initializer_list<int> params = {});
  // Node type 7 while "Clip to 0-1" is YES, 4 while it is NO.
  void updateClipNodeType();

 private:
  StandardParameters standard_;
};
