// Node classes for the pass-planning and render tests: pixel-wise nodes with
// simple program text, a buffered node that renders a gain through its own
// shader (or a constant input's colour) and publishes side data, and a node
// that hands over a texture. Copies share their probe, so a test sees what
// the copies inside a plan did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Format.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "tests/engine/TestNodes.h"

namespace rendertest {

// An input that answers no variable name becomes a literal zero vector, so the instruction built
// around it still has a complete operand.
inline std::string operand(FluxelInput* in) { return in->fragProgVariableName().value_or("{0, 0, 0, 0}"); }

// out = op(input 0, input 1), or op(input 0, {k, k, k, k}) with one input;
// with more inputs the sum of all. `op` "BAD" writes text no GL accepts.
class PixelOpNode : public FluxelNode {
 public:
  explicit PixelOpNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // The function-local static is built on the first call and shared from then on. The factory
    // passes the requested name on as `op` and gives the node two inputs, so asking for "ADD"
    // makes a node that emits ADD.
    static const FluxelNodeClass k = FluxelNodeClass::describe<PixelOpNode>(
        "RenderTestPixelOp", &FluxelNode::classDescriptor(), {.displayName = "Pixel op", .category = "Test"},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name, 2); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // `op` serves both as the node's name and as the instruction it writes. `k` matters just for
  // nodes with fewer than two inputs, where it fills the second operand.
  static foundation::Ref<PixelOpNode> make(const std::string& op, int inputs, double k = 0, int outputs = 1) {
    std::vector<foundation::Ref<FluxelInput>> ins;
    std::vector<foundation::Ref<FluxelOutput>> outs;
    for (int i = 0; i < inputs; ++i)
      ins.push_back(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input " + std::to_string(i + 1)));
    for (int i = 0; i < outputs; ++i) outs.push_back(foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "out"));
    auto node = makeWithDesignatedInit<PixelOpNode>(op, kFluxelNodeType_Operator, std::move(ins), std::move(outs));
    node->op = op;
    node->k = k;
    return node;
  }

  // Writes the copies for the extra outputs first, then the text for output 0. With op "MUL", one
  // input and k = 0.5, the last line is MUL out, in, {0.500000, 0.500000, 0.500000, 0.500000}.
  std::optional<std::string> createFragProgString() override {
    if (op == "BAD") return std::string("FOO bar;\n");
    // A node with two or more outputs needs at least one input, because the copies read input 0
    // without looking at the input count.
    std::string text;
    // Outputs after the first are copies of the first input.
    for (int64_t o = 1; o < outputCount(); ++o)
      text += foundation::format("MOV %s, %s;\n", fragProgVariableNameForOutputAtIndex(o)->c_str(),
                                 operand(inputs()[0].get()).c_str());
    const std::string out = *fragProgVariableNameForOutputAtIndex(0);
    // This branch ignores `op`. With three inputs it writes MOV t, in0; ADD t, t, in1; ADD t, t,
    // in2; MOV out, t.
    if (inputCount() > 2) {
      std::string sum = operand(inputs()[0].get());
      // The running sum is read back by each ADD, so it lives in a temporary and the output is
      // written once at the end. The temporary comes from the owner, so the node must be in a tree
      // before its text is asked for.
      const std::string temp = *owner()->getFreshTempFragProgVariable();
      text += foundation::format("MOV %s, %s;\n", temp.c_str(), sum.c_str());
      for (int64_t i = 1; i < inputCount(); ++i)
        text += foundation::format("ADD %s, %s, %s;\n", temp.c_str(), temp.c_str(), operand(inputs()[size_t(i)].get()).c_str());
      return text + foundation::format("MOV %s, %s;\n", out.c_str(), temp.c_str());
    }
    const std::string a = inputCount() > 0 ? operand(inputs()[0].get()) : "{0, 0, 0, 0}";
    // %f keeps six decimals, so a k of 0.0000001 would be written as 0.000000.
    const std::string b = inputCount() > 1 ? operand(inputs()[1].get()) : foundation::format("{%f, %f, %f, %f}", k, k, k, k);
    return text + foundation::format("%s %s, %s, %s;\n", op.c_str(), out.c_str(), a.c_str(), b.c_str());
  }

  // The cast relies on the base copy answering a node of this same class. Fields declared here are
  // carried over by hand, so a new field needs its own line or the copies fall back to its
  // default.
  foundation::Ref<FluxelNode> copy() const override {
    foundation::Ref<FluxelNode> c = FluxelNode::copy();
    auto* p = static_cast<PixelOpNode*>(c.get());
    p->op = op;
    p->k = k;
    return c;
  }

  std::string op;
  double k = 0;
};

// A constant colour with no inputs: a closure.
class ConstColorNode : public FluxelNode {
 public:
  explicit ConstColorNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // A colour node made through the descriptor starts as opaque black; tests that need another
    // colour call make() directly.
    static const FluxelNodeClass k = FluxelNodeClass::describe<ConstColorNode>(
        "RenderTestConstColor", &FluxelNode::classDescriptor(), {.displayName = "Colour", .category = "Test"},
        [](const std::string&, FluxelTree*) -> foundation::Ref<FluxelNode> { return make({0, 0, 0, 1}); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<ConstColorNode> make(KRRGBA color) {
    auto node = makeWithDesignatedInit<ConstColorNode>("colour", kFluxelNodeType_Value, {},
                                                       {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "colour")});
    node->color = color;
    return node;
  }
  // The colour goes through the owner's vector helper instead of being formatted here, so this
  // node too must belong to a tree first.
  std::optional<std::string> createFragProgString() override {
    const std::string vec = *owner()->getFragProgVectorForOutputRedGreenBlueAlpha(
        outputs()[0].get(), float(color.r), float(color.g), float(color.b), float(color.a));
    return foundation::format("MOV %s, %s;\n", fragProgVariableNameForOutputAtIndex(0)->c_str(), vec.c_str());
  }
  foundation::Ref<FluxelNode> copy() const override {
    foundation::Ref<FluxelNode> c = FluxelNode::copy();
    static_cast<ConstColorNode*>(c.get())->color = color;
    return c;
  }
  KRRGBA color{};
};

// A constant number: folds to `value`, emits nothing.
class NumberNode : public FluxelNode {
 public:
  explicit NumberNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<NumberNode>(
        "RenderTestNumber", &FluxelNode::classDescriptor(), {.displayName = "Number", .category = "Test"},
        [](const std::string&, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(0); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<NumberNode> make(float value) {
    auto node = makeWithDesignatedInit<NumberNode>("number", kFluxelNodeType_ConstantNumber, {},
                                                   {foundation::make<FluxelOutput>(kFluxelPortDataType_Scalar, "value")});
    node->value = value;
    return node;
  }
  // Together with floatValue() this is how the number leaves the node; no program text is
  // overridden here.
  bool outputsFloat() const override { return true; }
  float floatValue() const override { return value; }
  foundation::Ref<FluxelNode> copy() const override {
    foundation::Ref<FluxelNode> c = FluxelNode::copy();
    static_cast<NumberNode*>(c.get())->value = value;
    return c;
  }
  float value = 0;
};

// What the copies of a buffered test node saw and should do.
struct BufferedProbe {
  // Counts renders over the node and its copies, since they share one probe. The fields carry no
  // lock, so read them after the rendering has finished.
  int renders = 0;
  bool lastInputWasConstant = false;
  KRRGBA lastConstant{};
  // Grows just when input 0 was not a constant, so its size can be smaller than `renders`.
  std::vector<KRTextureRef> inputTextures;  // input 0 of each render
  KRTextureRef lastParamTexture = nullptr;  // the input of parameter 0 (index = input count)
  // Empty both when the requester answered no key list and when the list it answered was empty.
  std::vector<std::string> lastAcceptedKeys;
  // Filled by the test before rendering; the node reads it and does not change it.
  std::vector<std::string> publishUnder;  // keys to publish a small dictionary under
  double lastSubsampling = 0;
};

// Buffered: out = input 0 * gain (parameter 0 "Gain", which has an input).
class TestBufferedNode : public FluxelNode {
 public:
  explicit TestBufferedNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<TestBufferedNode>(
        "RenderTestBuffered", &FluxelNode::classDescriptor(),
        {.displayName = "Buffered gain", .category = "Test", .requiresBufferedRendering = true},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  static foundation::Ref<TestBufferedNode> make(const std::string& name, double gain = 1.0) {
    auto node = makeWithDesignatedInit<TestBufferedNode>(
        name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "image")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "out")});
    // The parameter is built with a pointer to its node, so it can be added only once the node
    // exists. The default gain of 1 passes the input through unchanged.
    node->appendParameter(FluxelParameter::makeFloat("Gain", node.get(), 0, 10, gain, false));
    // Rendering dereferences the probe without a check, so a node has to come from make() or from
    // copy() of such a node.
    node->probe = std::make_shared<BufferedProbe>();
    return node;
  }

  // Records what the requester offers before drawing, then publishes. The render count goes up
  // first, so the dictionary published by the first render holds 1.
  void doBufferedKRRendering(FluxelKRSurfaceRequester* r) override {
    BufferedProbe& p = *probe;
    ++p.renders;
    p.lastAcceptedKeys = r->acceptedRenderSideBusKeys().value_or(std::vector<std::string>{});
    p.lastSubsampling = r->verticalSubsampling();
    // The gain is the parameter's own number. A texture on the parameter's input is recorded below
    // but does not change the result.
    const double gain = parameters()[0]->floatValue();
    KRRGBA c;
    p.lastInputWasConstant = r->getConstantRGBAValueForInputAtIndex(&c, 0);
    // Parameter inputs are numbered after the node's own inputs: with one input, index 1 belongs
    // to "Gain".
    p.lastParamTexture = r->inputKRTextureAtIndex(inputCount());
    if (p.lastInputWasConstant) {
      p.lastConstant = c;
      // A constant input has no texture to sample, so the product is computed here and the surface
      // cleared to it. Alpha is scaled too: {0.5, 0, 0, 1} with gain 2 gives {1, 0, 0, 2}.
      KRSurfaceClear(r->outputKRSurface(), KRMakeRGBA(c.r * gain, c.g * gain, c.b * gain, c.a * gain));
    } else {
      KRTextureRef texture = r->inputKRTextureAtIndex(0);
      p.inputTextures.push_back(texture);
      KRShaderRef shader = gainShader();
      // The shader is shared by all nodes of this class, so the gain must be set before each draw
      // or the value of another node's draw would still apply.
      KRShaderSetParameter(shader, 0, gain, gain, gain, gain);
      KRSurfaceCopyTextureWithShader(r->outputKRSurface(), texture, shader);
    }
    // Keys are published without looking at the accepted ones, which leaves it to the requester to
    // take or refuse them.
    for (const std::string& key : p.publishUnder)
      r->setRenderSideBusObjectForKey(foundation::Dictionary{{"renders", p.renders}}, key);
  }

  // Copies the pointer and not the probe, so counts made by a copy show up in the node the test
  // holds.
  foundation::Ref<FluxelNode> copy() const override {
    foundation::Ref<FluxelNode> c = FluxelNode::copy();
    static_cast<TestBufferedNode*>(c.get())->probe = probe;
    return c;
  }

  // Compiled once for the process (the GL context is shared by all threads).
  static KRShaderRef gainShader() {
    // Initialisation of a local static runs once even when several threads arrive together.
    // Whatever the first call gets is kept for the life of the process.
    static const KRShaderRef shader = [] {
      const std::string text =
          "!!ARBfp1.0\nPARAM g=program.local[0];\nTEMP t;\nTEX t, fragment.texcoord[0], texture[0], RECT;\n"
          "MUL result.color, t, g;\nEND";
      return KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, nullptr);
    }();
    return shader;
  }

  std::shared_ptr<BufferedProbe> probe;
};

struct ProviderProbe {
  // Null until the test sets it, and the node then hands over null.
  KRTextureRef texture = nullptr;  // owned by the test
  int requests = 0;
  foundation::Dictionary lastRenderInfo;
};

// Hands over a finished texture instead of rendering a pass.
class TestTextureProviderNode : public FluxelNode, public FluxelKRTextureProvider {
 public:
  explicit TestTextureProviderNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<TestTextureProviderNode>(
        "RenderTestTextureProvider", &FluxelNode::classDescriptor(),
        {.displayName = "Texture", .category = "Test", .requiresBufferedRendering = true},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<TestTextureProviderNode> make(const std::string& name) {
    auto node = makeWithDesignatedInit<TestTextureProviderNode>(
        name, kFluxelNodeType_ImageGenerator, {}, {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
    node->probe = std::make_shared<ProviderProbe>();
    return node;
  }
  // Goes with requiresBufferedRendering in the descriptor: the class overrides no rendering
  // method, so the texture below is its whole result.
  bool canProvideKRTexture() const override { return true; }
  bool isTimeInvariant() const override { return true; }
  // Takes no reference for the caller, so the test has to keep the texture alive for as long as a
  // render may use it.
  KRTextureRef krTextureWithRenderInfo(const foundation::Dictionary& info) override {
    ++probe->requests;
    probe->lastRenderInfo = info;
    return probe->texture;
  }
  foundation::Ref<FluxelNode> copy() const override {
    foundation::Ref<FluxelNode> c = FluxelNode::copy();
    static_cast<TestTextureProviderNode*>(c.get())->probe = probe;
    return c;
  }
  std::shared_ptr<ProviderProbe> probe;
};

// Adds the nodes to the tree, connects the root to `root` and lets the nodes
// take their connection state (no-op flags), as the editor does after edits.
inline void finish(FluxelTree* tree, std::vector<FluxelNode*> nodes, FluxelNode* root, int out = 0) {
  // `root` has to be in `nodes` as well, because it is not added separately. Connections between
  // the nodes are left to the caller.
  for (FluxelNode* n : nodes) tree->addNode(n);
  tree->connectInputAtIndexToNodeOutputIndex(0, root, out);
  // Comes last so that the nodes see the finished connections, the root's included. A test that
  // reconnects nodes afterwards has to call it again.
  tree->connectionsWereModified();
}

}  // namespace rendertest
