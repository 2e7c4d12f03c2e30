// Hosts load, generate and save on threads of their own, whose stacks may be
// as small as 256 KB. Every reader of outside input and every walk of a
// loaded tree runs here on such a thread: the seed inputs of the fuzz targets,
// documents nested as deep as the readers allow, and effects of real operator
// nodes chained thousands long.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <functional>
#include <string>

#include "DocumentTestSupport.h"
#include "cascor/CascorC.h"
#include "engine/ECMAScriptTranslator.h"
#include "engine/FluxelTree.h"
#include "engine/FluxelTreeDescription.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_Exposure.h"
#include "nodes/operators/FluxelOpNode_Gamma.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelOpNode_Multiply.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShaderConverter.h"

using foundation::Ref;

namespace {

constexpr size_t kHostStack = 256 * 1024;

// Runs `work` on a thread with a 256 KB stack and waits for it.
void onSmallStack(const std::function<void()>& work) {
  // An ASSERT that fails in here leaves this function only, not the test that called it.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kHostStack), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create needs, so the
  // work travels through the void pointer argument instead.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // Passes the address of the caller's function object, not a copy. The cast only drops const to
  // fit the parameter type; the thread reads it through a const pointer again.
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
  // The join is what keeps `work`, and locals its lambda captured by reference, alive for as long
  // as the thread uses them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Reads `program` as the program-text readers do: closure, ECMAScript, Direct3D.
void readProgramText(const std::string& program) {
  // One error value serves the closure and the Direct3D converter in turn, so it is cleared
  // between them and again at the end.
  KRError err{};
  // A null closure means the text was refused, which is a valid outcome for the fuzz seeds. An
  // accepted one is also run once, so that execution is tried on the small stack too.
  if (KRFPClosureRef closure = KRFPClosureCreateWithStringAndError(program.c_str(), program.size(), &err)) {
    KRRGBA color{};
    KRFPClosureExecuteWithContext(closure, &color, nullptr, 0);
    KRFPClosureDestroy(closure);
  }
  KRErrorClear(&err);
  (void)ConvertARBFragmentProgramIntermediateToECMAScript(program);
  // The pool is made before the Direct3D conversion and released after its output and error have
  // been dealt with.
  KRPoolRef pool = KRPoolCreateForThread();
  int8_t counts[5] = {0, 0, 0, 0, 0};
  KRMapRef map = nullptr;
  KRD3DConversionOptions options{1, counts, 5, 0, 0, &map};
  char* out = nullptr;
  // The output text belongs to this function after a successful conversion and is freed here at
  // once, since only the conversion itself matters.
  if (KRConvertShaderString_OpenGLARBfp_to_D3DPS_(program.c_str(), "ps_3_0", &out, &options, &err)) kr_free(out);
  KRErrorClear(&err);
  KRPoolRelease(pool);
}

// Generates, writes, reads back, copies and drops `tree` (on the caller's thread).
void useLikeAHost(Ref<FluxelTree> tree, size_t expectedNodes = 0) {
  // The callers pass temporary trees, so building, walking and finally destroying thousands of
  // linked nodes all happen on the small stack.
  std::string program = tree->arbFragProgRepresentation();
  EXPECT_FALSE(program.empty());
  readProgramText(program);
  Ref<foundation::Error> error;
  std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(*tree, &error);
  ASSERT_TRUE(bytes) << (error ? error->localizedDescription() : "");
  Ref<FluxelTree> again = FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, &error);
  ASSERT_TRUE(again) << (error ? error->localizedDescription() : "");
  // Zero means that the count is not checked. Otherwise it includes the tree's source node.
  if (expectedNodes) EXPECT_EQ(again->allNodes().size(), expectedNodes);
  // Equal program text after the round trip shows that saving and loading kept the nodes,
  // connections and values the program depends on; the copy below is held to the same.
  EXPECT_EQ(again->arbFragProgRepresentation(), program);
  Ref<FluxelTree> copy = again->copy();
  EXPECT_EQ(copy->arbFragProgRepresentation(), program);
}

// Sets the value first and tells the node second, so that a node reacting to the change finds the
// new value.
void setFloat(FluxelNode* node, int parameter, float v) {
  node->parameters()[size_t(parameter)]->setFloatValue(v);
  node->valueChangedForParameter(node->parameters()[size_t(parameter)].get());
}

// Cycles through four operators, so 2000 nodes hold 500 of each kind. Levels, Gamma and Exposure
// are given explicit values; for Gamma, 1.1 keeps it from being the neutral 1 that
// passThroughChain relies on.
Ref<FluxelTree> operatorChain(int length) {
  auto tree = FluxelTree::create();
  // A new tree already holds its source as the first node, and the chain starts from there.
  FluxelNode* previous = tree->allNodes()[0].get();
  for (int i = 0; i < length; ++i) {
    Ref<FluxelNode> node;
    switch (i % 4) {
      case 0: node = FluxelOpNode_Invert::create("invert", tree.get()); break;
      case 1:
        node = FluxelOpNode_Levels::create("levels", tree.get());
        setFloat(node.get(), FluxelOpNode_Levels::kInBlack, 0.05f);
        break;
      case 2:
        node = FluxelOpNode_Gamma::create("gamma", tree.get());
        setFloat(node.get(), FluxelOpNode_Gamma::kGamma, 1.1f);
        break;
      default:
        node = FluxelOpNode_Exposure::create("exposure", tree.get());
        setFloat(node.get(), FluxelOpNode_Exposure::kExposure, 0.1f);
    }
    // The node has to be in the tree before the loop turns: the local Ref ends with this pass,
    // while `previous` keeps a plain pointer that the next pass connects to.
    tree->addNode(node.get());
    node->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    previous = node.get();
  }
  // The tree's own input 0 is the final output, so this makes the last node's result the effect's
  // result.
  tree->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
  // Reported once when the wiring is finished, not after each connection.
  tree->connectionsWereModified();
  return tree;
}

// Gamma 1 without clipping passes its input through: a chain of them names
// each variable through all the nodes above it.
Ref<FluxelTree> passThroughChain(int length) {
  auto tree = FluxelTree::create();
  FluxelNode* previous = tree->allNodes()[0].get();
  for (int i = 0; i < length; ++i) {
    Ref<FluxelNode> node = FluxelOpNode_Gamma::create("gamma", tree.get());
    // Both clip switches have to be off for the node to pass its input through. They are set
    // before the single call that tells the node about the change.
    node->parameters()[FluxelOpNode_Gamma::kClipUnit]->setBoolValue(false);
    node->parameters()[FluxelOpNode_Gamma::kClipBelowZero]->setBoolValue(false);
    node->valueChangedForParameter(node->parameters()[0].get());
    tree->addNode(node.get());
    node->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    previous = node.get();
  }
  // The Invert at the end does real work on its input, whose name has to be resolved through the
  // whole run of pass-through nodes. With it and the source, a length of 2000 makes 2002 nodes.
  Ref<FluxelNode> last = FluxelOpNode_Invert::create("invert", tree.get());
  tree->addNode(last.get());
  last->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
  tree->connectInputAtIndexToNodeOutputIndex(0, last.get(), 0);
  tree->connectionsWereModified();
  return tree;
}

// Each stage sends the previous result through an Add and a Multiply, both also fed by the image,
// and joins the two in another Multiply. The paths from the output back to the image more than
// double per stage: 4 after one, 10 after two. With 700 stages, a walk that does not remember
// visited nodes could not finish. Three nodes a stage and the source make 2101.
Ref<FluxelTree> diamondLattice(int stages) {
  auto tree = FluxelTree::create();
  FluxelNode* image = tree->allNodes()[0].get();
  FluxelNode* previous = image;
  for (int i = 0; i < stages; ++i) {
    Ref<FluxelNode> a = FluxelOpNode_Add::create("add", tree.get());
    Ref<FluxelNode> b = FluxelOpNode_Multiply::create("multiply", tree.get());
    Ref<FluxelNode> join = FluxelOpNode_Multiply::create("multiply", tree.get());
    // The three nodes of a stage join the tree before they are wired, which also keeps `join`
    // alive for the next stage's plain pointer.
    for (auto* n : {a.get(), b.get(), join.get()}) tree->addNode(n);
    a->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    a->connectInputAtIndexToNodeOutputIndex(1, image, 0);
    b->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    b->connectInputAtIndexToNodeOutputIndex(1, image, 0);
    join->connectInputAtIndexToNodeOutputIndex(0, a.get(), 0);
    join->connectInputAtIndexToNodeOutputIndex(1, b.get(), 0);
    previous = join.get();
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
  tree->connectionsWereModified();
  return tree;
}

class SmallStack : public DocumentTest {};

TEST_F(SmallStack, LongChainsAndLatticesOfOperatorsLoadGenerateAndSave) {
  // The trees are also built inside this lambda, so adding and connecting nodes runs on the small
  // stack as well.
  onSmallStack([] {
    // Far longer than any recursion fits: about 200 levels of the shallowest
    // walk here fit into 256 KB.
    useLikeAHost(operatorChain(2000), 2001);
    useLikeAHost(diamondLattice(700), 2101);
    useLikeAHost(passThroughChain(2000), 2002);
  });
}

// Nesting as deep as each reader allows, and deeper: read or refused, never a
// stack overflow.
TEST_F(SmallStack, DeepNestingAtTheReadersLimits) {
  auto nestedArrays = [](int depth) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) s += "<array>";
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s + "</plist>";
  };
  // A depth of 3 gives [[[]]].
  auto nestedJSON = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
  // A keyed archive of arrays, each the only member of the one before, as
  // deep as `depth` (the nesting comes from object references, not XML).
  auto nestedArchive = [](int depth) {
    // Objects refer to each other by position in this list, and position 0 is the null entry.
    // Array number i is therefore at i + 1, its member at i + 2, and the class entry they share at
    // depth + 1. For a depth of 2, the arrays are at 1 and 2 and the class is at 3.
    std::string objects = "<string>$null</string>";
    for (int i = 0; i < depth; ++i) {
      objects += "<dict><key>$class</key><dict><key>CF$UID</key><integer>" + std::to_string(depth + 1) +
                 "</integer></dict><key>NS.objects</key><array>";
      // The innermost array gets no member; a reference from it would point at the class entry.
      if (i + 1 < depth) objects += "<dict><key>CF$UID</key><integer>" + std::to_string(i + 2) + "</integer></dict>";
      objects += "</array></dict>";
    }
    objects += "<dict><key>$classname</key><string>NSArray</string></dict>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>$archiver</key><string>NSKeyedArchiver</string><key>$objects</key><array>" + objects +
           "</array><key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
           "<key>$version</key><integer>100000</integer></dict></plist>";
  };
  onSmallStack([&] {
    for (int depth : {foundation::KeyedUnarchiver::kDefaultMaximumDepth, 20000}) {
      Ref<foundation::Error> error;
      auto unarchiver = foundation::KeyedUnarchiver::create(nestedArchive(depth), &error);
      // Opening must succeed at both depths, because the XML itself is nested only a few levels.
      // The depth shows when the references are followed during decoding.
      ASSERT_TRUE(unarchiver) << (error ? error->localizedDescription() : "");
      std::optional<foundation::Value> root = unarchiver->decodeTopLevelObjectForKey("root", &error);
      // The limit is inclusive: an archive exactly that deep decodes, and one of 20000 gives no
      // value.
      EXPECT_EQ(bool(root), depth <= foundation::KeyedUnarchiver::kDefaultMaximumDepth) << depth;
    }
    // The results are dropped on purpose here and in the JSON loop below. Returning at all is the
    // check, since a stack overflow would end the process.
    for (int depth : {foundation::PropertyList::kMaximumNestingDepth, 20000}) {
      Ref<foundation::Error> error;
      (void)foundation::PropertyList::valueFromData(nestedArrays(depth), &error);
      (void)FluxelDocument::treeFromDotCascorXMLData(nestedArrays(depth), nullptr, &error);
    }
    for (int depth : {foundation::JSONReader::kMaximumDepth, 20000}) {
      Ref<foundation::Error> error;
      (void)foundation::JSONReader::parse(nestedJSON(depth), &error);
    }
  });
}

// The seed inputs of every fuzz target that reads documents, archives,
// property lists, JSON and descriptions.
TEST_F(SmallStack, FuzzSeedsReadAndUsedOnAHostThread) {
  const std::filesystem::path corpus = std::filesystem::path(CASCOR_SOURCE_DIR) / "fuzz" / "corpus";
  // The files are read on the test's own thread, so the small stack is spent on the readers and
  // not on directory walking.
  std::vector<std::pair<std::string, std::string>> inputs;  // target, bytes
  // The directory iterator throws for a directory that does not exist, so a missing target fails
  // the test and is not passed over silently.
  for (const char* target : {"fuzz_documents", "fuzz_serialized_data", "fuzz_keyed_unarchiver", "fuzz_property_list",
                             "fuzz_json", "fuzz_descriptions", "fuzz_effect_properties", "fuzz_closure",
                             "fuzz_ecmascript_translator", "fuzz_d3d_converter"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus / target))
      if (auto bytes = foundation::FileIO::readFile(entry.path().string(), nullptr)) inputs.emplace_back(target, *bytes);
  // Without any seeds the loop below would check nothing and still succeed.
  ASSERT_FALSE(inputs.empty());
  onSmallStack([&] {
    for (const auto& [target, bytes] : inputs) {
      SCOPED_TRACE(target);
      Ref<foundation::Error> error;
      Ref<FluxelTree> tree;
      // These seeds go through two readers: as a whole document, and as a bare keyed archive whose
      // root object is decoded.
      if (target == "fuzz_documents" || target == "fuzz_serialized_data" || target == "fuzz_keyed_unarchiver") {
        tree = FluxelDocument::treeFromDotCascorXMLData(bytes, nullptr, &error);
        if (auto unarchiver = foundation::KeyedUnarchiver::create(bytes, &error))
          (void)unarchiver->decodeTopLevelObjectForKey("root", &error);
      } else if (target == "fuzz_closure" || target == "fuzz_ecmascript_translator" ||
                 target == "fuzz_d3d_converter") {
        // Passing the C string builds a new text that ends at the first zero byte, so bytes after
        // one are not read.
        readProgramText(bytes.c_str());
      } else if (target == "fuzz_effect_properties") {
        if (KRMapRef map = KRMapCreateFromJSON(bytes.c_str())) {
          KRError err{};
          if (CascorEffectRef effect = CascorEffectCreateFromProperties(map, &err)) {
            // The tree is taken into a Ref while the effect still exists, because it is used
            // further down, after the effect has been released.
            tree = Ref<FluxelTree>(CascorEffectGetNativeObj(effect));
            CascorEffectRelease(effect);
          }
          // Cleared whether or not the effect could be made.
          KRErrorClear(&err);
          KRMapDestroy(map);
        }
      } else if (target == "fuzz_property_list") {
        (void)foundation::PropertyList::valueFromData(bytes, &error);
      } else {
        // The same bytes are tried as JSON and then as a property list. If both parse, the result
        // of the second replaces the first.
        if (auto value = foundation::JSONReader::parse(bytes, &error))
          tree = FluxelTreeDescription::treeFromPlist(*value, &error);
        if (auto value = foundation::PropertyList::valueFromData(bytes, &error))
          tree = FluxelTreeDescription::treeFromPlist(*value, &error);
      }
      // A seed that was refused leaves the tree null and has passed by returning. One that was
      // read is used further.
      if (tree) {
        (void)tree->arbFragProgRepresentation();
        // Writing may fail for odd input, but whatever is written has to be readable again.
        if (auto written = FluxelDocument::dotCascorXMLDataRepresentation(*tree, &error))
          EXPECT_TRUE(FluxelDocument::treeFromDotCascorXMLData(*written, nullptr, &error));
        (void)tree->copy();
      }
    }
  });
}

}  // namespace
