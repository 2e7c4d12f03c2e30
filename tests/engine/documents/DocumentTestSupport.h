// Shared set-up of the document and description tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DocumentTestNodes.h"
#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelDocument.h"
#include "platform/foundation/PropertyList.h"

class DocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CascorRegisterNodeClasses();
    registerDocumentTestNodeClasses();
  }

  // Writes `tree` and reads it back; fails the test when either step fails.
  static foundation::Ref<FluxelTree> roundTrip(FluxelTree& tree) {
    foundation::Ref<foundation::Error> error;
    std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree, &error);
    EXPECT_TRUE(bytes) << (error ? error->localizedDescription() : "");
    if (!bytes) return nullptr;
    foundation::Ref<FluxelTree> read = FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, &error);
    EXPECT_TRUE(read) << (error ? error->localizedDescription() : "");
    return read;
  }

  static FluxelNode* nodeNamed(const FluxelTree& tree, const std::string& name) {
    for (auto& n : tree.allNodes())
      if (n->name() == name) return n.get();
    return nullptr;
  }
};

// A written document as a property list, for tests that look into entries or
// spoil them: entries are the "$objects", references {"CF$UID": n}.
class ArchiveEditor {
 public:
  explicit ArchiveEditor(const std::string& bytes) {
    foundation::Ref<foundation::Error> error;
    std::optional<foundation::Value> v = foundation::PropertyList::valueFromData(bytes, &error);
    EXPECT_TRUE(v) << (error ? error->localizedDescription() : "");
    if (v) root_ = *v;
  }

  foundation::Array& objects() { return root_.dictionary().find("$objects")->array(); }
  foundation::Dictionary& entry(int64_t ref) { return objects()[size_t(ref)].dictionary(); }
  static int64_t ref(const foundation::Value& v) {
    const foundation::Dictionary* d = v.asDictionary();
    const foundation::Value* n = d ? d->find("CF$UID") : nullptr;
    return n ? n->integerValue() : -1;
  }
  static foundation::Value uid(int64_t n) { return foundation::Dictionary{{"CF$UID", foundation::Value(n)}}; }
  int64_t refAt(int64_t entryRef, const std::string& key) {
    const foundation::Value* v = entry(entryRef).find(key);
    return v ? ref(*v) : -1;
  }
  // The members of the array entry under `key` of an entry.
  std::vector<int64_t> members(int64_t entryRef, const std::string& key) {
    std::vector<int64_t> out;
    for (const auto& m : entry(refAt(entryRef, key)).find("NS.objects")->array()) out.push_back(ref(m));
    return out;
  }
  // The first entry whose key `key` references the text `text`.
  int64_t entryWithText(const std::string& key, const std::string& text) {
    for (size_t i = 0; i < objects().size(); ++i) {
      const foundation::Dictionary* d = objects()[i].asDictionary();
      const foundation::Value* v = d ? d->find(key) : nullptr;
      if (!v) continue;
      const foundation::Value& target = objects()[size_t(ref(*v))];
      if (target.isString() && target.string() == text) return int64_t(i);
    }
    return -1;
  }
  foundation::Dictionary& top() { return root_.dictionary().find("$top")->dictionary(); }
  int64_t topRef() { return ref(*root_.dictionary().find("$top")->dictionary().find("FluxelTree")); }
  std::string bytes() const {
    return foundation::PropertyList::xmlFromValue(root_, nullptr).value_or(std::string());
  }

 private:
  foundation::Value root_;
};
