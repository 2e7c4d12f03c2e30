/*
 * Declares the 3D key node, builds it and writes its key text. keyText() measures the colour
 * distance itself and leaves the level remap and the view's ending to the base class.
 */
#include "nodes/operators/FluxelOpNode_3DKeyer.h"

#include "nodes/operators/FluxelProgramTemplate.h"

const FluxelNodeClass& FluxelOpNode_3DKeyer::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_3DKeyer>(
      "FluxelOpNode_3DKeyer",
      {.displayName = "3D Key",
       .category = "Composite",
       .description = "Keys based on 3D distance between two RGB colors, where RGB = XYZ",
       .iconName = "nodeicon_3dkey",
       .parameterNames = std::vector<std::string>{"View", "Input black", "Input white"}});
  return k;
}

foundation::Ref<FluxelOpNode_3DKeyer> FluxelOpNode_3DKeyer::create(const std::string& name, FluxelTree*) {
  auto node = buildKeyer<FluxelOpNode_3DKeyer>(name, {{"input"}, {"target color"}});
  // buildKeyer() has already appended "View" at index 0, so these land at 1 and 2, where
  // kInputBlack and kInputWhite look for them.
  node->appendLevelParameters("Input black", 0.0, "Input white", 1.0);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_3DKeyer::decideNoop() {
  const bool input = connected(kInput), target = connected(kTarget);
  if (input && target) return notNoop();
  if (input) return noop(port(kInput));
  if (target) return noop(port(kTarget));
  return noop();
}

std::string FluxelOpNode_3DKeyer::keyText(const std::string& out, const std::string& in) {
  const std::string tgt = inVar(kTarget);
  const std::string t = temp();
  const Levels l = levels(kInputBlack, kInputWhite);
  const std::string key = rawKeyDestination(l, out, t);
  // The dot product of the difference with itself, raised to 0.5, is the distance: a difference of
  // (0.3, 0.4, 0) gives 0.25 and then 0.5. Black against white would be about 1.73 and is clamped
  // to 1.
  const std::string raw = FluxelProgramTemplate::fill(
      "SUB %@, %@, %@; \nDP3 %@.r, %@, %@; \nPOW_SAT %@, %@.r, 0.5; \n", {t, in, tgt, t, t, t, key, t});
  return viewEnding(raw, remapText(l, out, key, t), out, in);
}
