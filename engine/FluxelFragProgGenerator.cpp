#include "engine/FluxelFragProgGenerator.h"

#include <cctype>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/FluxelFragProgState.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelTree.h"
#include "engine/FluxelTypingScope.h"
#include "platform/foundation/Format.h"

const char* const FluxelFragProgGenerator::kCommentLine = "# Cascor effect program\n";

namespace {

const char* const kHead = "!!ARBfp1.0\n";
const char* const kEnd = "END";

// Installs the generation state on the tree for one generation and puts back
// whatever was installed before.
class StateInstallation {
 public:
  StateInstallation(FluxelTree& tree, FluxelFragProgState* state)
      : tree_(tree), previous_(tree.programGenerationContext()) {
    tree_.setProgramGenerationContext(state);
  }
  ~StateInstallation() { tree_.setProgramGenerationContext(previous_); }
  StateInstallation(const StateInstallation&) = delete;
  StateInstallation& operator=(const StateInstallation&) = delete;

 private:
  FluxelTree& tree_;
  FluxelProgramGenerationContext* previous_;
};

// Feeds the root input from the live output for one generation, quietly (no
// notice, no revision change), and restores the root's own link afterwards.
class LiveOutputConnection {
 public:
  explicit LiveOutputConnection(FluxelTree& tree) : root_(tree.rootInput()) {
    FluxelOutput* live = tree.liveOutput();
    if (!live || live == root_->connectedOutput()) return;
    previous_ = root_->connectedOutput();
    root_->restoreConnection(live);
    active_ = true;
  }
  ~LiveOutputConnection() {
    if (active_) root_->restoreConnection(previous_.get());
  }
  LiveOutputConnection(const LiveOutputConnection&) = delete;
  LiveOutputConnection& operator=(const LiveOutputConnection&) = delete;

 private:
  FluxelInput* root_;
  foundation::Ref<FluxelOutput> previous_;
  bool active_ = false;
};

// Tells every reached node that the generation is over, also when a node's
// hook threw.
class EndOfGeneration {
 public:
  explicit EndOfGeneration(const std::vector<FluxelNode*>& nodes) : nodes_(nodes) {}
  ~EndOfGeneration() {
    for (FluxelNode* node : nodes_) node->endFragProgCreation();
  }
  EndOfGeneration(const EndOfGeneration&) = delete;
  EndOfGeneration& operator=(const EndOfGeneration&) = delete;

 private:
  const std::vector<FluxelNode*>& nodes_;
};

// A node that names its output after its input 0 or its pass-through input
// (bypassed, or a no-op passing its input on) makes no variable of its own.
bool namesThroughAnInput(FluxelNode* node) {
  if (node->isBypassedInProgramCreation()) return !node->inputs().empty();
  auto* test = dynamic_cast<FluxelNoopTest*>(node);
  FluxelInput* passthru = nullptr;
  return test && test->isNoopWithPassthruInputPtr(&passthru);
}

// A literal, a brace vector or a host value: never given an alpha line.
bool isFixedOperand(const std::string& v) {
  return v.empty() || !std::isalpha(static_cast<unsigned char>(v[0])) || v.find("slide") != std::string::npos ||
         v.find("pick") != std::string::npos;
}

int activeSlots(const int8_t* counts, int slots) {
  int active = 0;
  for (int s = 1; s <= slots; ++s)
    if (counts[s] > 0) ++active;
  return active;
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) {
    if (!s.empty()) s += ", ";
    s += n;
  }
  return s;
}

}  // namespace

const char* FluxelFragProgGenerator::outputRegister(FluxelProgramDialect dialect) {
  if (dialect == kFluxelProgramDialect_Closure) return "r1";
  return FluxelProgramDialectIsD3D(dialect) ? "oC0" : "result.color";
}

std::string FluxelFragProgGenerator::greyProgram(FluxelProgramDialect dialect) {
  return foundation::format("!!ARBfp1.0 \nMOV %s, {0.5, 0.5, 0.5, 1.0}; \nEND", outputRegister(dialect));
}

std::string FluxelFragProgGenerator::generate() {
  std::lock_guard<std::recursive_mutex> lock(tree_.encodingLock());
  FluxelFragProgState state(tree_.outputDialect());
  StateInstallation installation(tree_, &state);
  LiveOutputConnection live(tree_);
  FluxelInput* root = tree_.rootInput();
  if (!root->isConnected()) return std::string();

  const std::vector<FluxelNode*> reached = FluxelGraphWalk::reachedNodes(root);
  // Typing answers are remembered from here to the end: the graph holds still.
  FluxelTypingScope typing(&tree_);
  EndOfGeneration end(reached);
  for (FluxelNode* node : reached) state.recordReachedNode(node);
  for (FluxelNode* node : reached) node->beginFragProgCreation();
  state.startRemembering();

  std::optional<std::string> body = bodyText(root->connectedNode());
  std::optional<std::string> v;
  if (body) v = root->fragProgVariableName();
  if (!body || !v || v->empty() || state.hasMissingVariable()) return greyProgram(state.dialect());
  return layOut(state, *body, *v);
}

std::optional<std::string> FluxelFragProgGenerator::bodyText(FluxelNode* top) {
  // A node whose feeder failed on its first arrival from it fails too, without
  // building its own text (as the recursion returns nil before it); a feeder
  // reached again answers the empty string and cannot fail its consumer.
  struct Frame {
    FluxelNode* node;
    std::vector<FluxelNode*> feeders;
    size_t next = 0;
    bool failed = false;
  };
  std::string body;
  std::unordered_set<const FluxelNode*> entered;
  std::vector<Frame> stack;
  auto enter = [&](FluxelNode* node) {
    if (node->fragProgCreated() || !entered.insert(node).second) return false;
    stack.push_back({node, node->fragProgTextFeeders()});
    return true;
  };
  enter(top);
  bool topFailed = false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.feeders.size()) {
      enter(frame.feeders[frame.next++]);
      continue;
    }
    FluxelNode* node = frame.node;
    bool failed = frame.failed;
    if (failed) {
      node->setFragProgCreated(true);
    } else if (auto text = node->arbFragProgRepresentation()) {
      body += *text;
      // Its answer is remembered now, while the node above it has one: a long
      // run of such nodes is then never named through in one deep recursion.
      if (namesThroughAnInput(node))
        for (const auto& output : node->outputs()) (void)output->fragProgVariableNameWithReusePtr(nullptr);
    } else {
      failed = true;
    }
    stack.pop_back();
    if (stack.empty()) topFailed = failed;
    else if (failed) stack.back().failed = true;
  }
  if (topFailed) return std::nullopt;
  return body;
}

std::string FluxelFragProgGenerator::layOut(const FluxelFragProgState& state, const std::string& body,
                                            std::string v) const {
  const FluxelProgramDialect dialect = state.dialect();
  if (dialect == kFluxelProgramDialect_Closure) return std::string(kHead) + body + "\nMOV r1, " + v + ";\nEND";

  const bool fixed = isFixedOperand(v);
  const std::string prologue = variableInitString(tree_, state);
  if (auto mask = tree_.outputChannelMask(); mask && v.find('.') == std::string::npos) v += "." + *mask;
  const char* reg = outputRegister(dialect);
  std::string alpha;
  if (FluxelProgramDialectIsD3D(dialect)) {
    if (!fixed && v.find('.') != std::string::npos) {
      const std::string base = v.substr(0, v.find('.'));
      alpha = "MOV " + base + ".rgb, " + v + ";\nMOV " + base + ".a, 1.0;\n";
      v = base;
    }
    return prologue + body + alpha + "mov " + reg + ", " + v + ";\n";
  }
  if (!fixed && v.find('.') != std::string::npos) alpha = std::string("MOV ") + reg + ".a, 1.0; \n";
  return std::string(kHead) + kCommentLine + prologue + body + "MOV " + reg + ", " + v + "; \n" + alpha + kEnd;
}

std::string FluxelFragProgGenerator::variableInitString(const FluxelTree& tree, const FluxelFragProgState& state) {
  const FluxelProgramDialect dialect = state.dialect();
  std::string s = "PARAM imageInfo=program.local[0];\n";
  if (!FluxelProgramDialectIsD3D(dialect)) {
    const auto& slots = tree.hostValueSlots();
    int k = 1;
    const int sliders = activeSlots(slots.sliders().data(), FluxelHostValueSlots::kSliderCount);
    if (sliders > 0) s += "PARAM slide1=program.local[1];\n", k = 2;
    if (sliders >= 5) s += "PARAM slide2=program.local[2];\n", k = 3;
    const int pickers = activeSlots(slots.colorPickers().data(), FluxelHostValueSlots::kColorPickerCount);
    for (int i = 1; i <= pickers; ++i) s += foundation::format("PARAM pick%i=program.local[%i];\n", i, k + i - 1);
  }
  for (const auto& vector : state.colorVectors()) s += "PARAM " + vector.name + "=" + vector.value + ";\n";
  if (!state.outputVariables().empty()) {
    std::vector<std::string> colorForms;
    colorForms.reserve(state.outputVariables().size());
    for (const auto& name : state.outputVariables()) colorForms.push_back(FluxelNode::enforceVariableIsColor(name));
    s += "TEMP " + joined(colorForms) + ";\n";
  }
  if (!state.temporaries().empty()) s += "TEMP " + joined(state.temporaries()) + ";\n";
  if (dialect != kFluxelProgramDialect_ECMAScript && !state.imageIndexes().empty()) {
    std::vector<std::string> images;
    for (int32_t index : state.imageIndexes()) images.push_back(foundation::format("image%i", int(index)));
    s += "TEMP " + joined(images) + ";\n";
  }
  return s;
}
