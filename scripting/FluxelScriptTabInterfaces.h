// What a scripted node asks of its two inspector tabs, the Scripts tab and
// the assets tab. The user-interface library implements them and registers
// makers with FluxelScriptTabControllerFactory; a headless process has none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelScriptableBufNode;

// The part of the Scripts tab that shows errors and results.
class FluxelScriptTabDisplay {
 public:
  virtual ~FluxelScriptTabDisplay() = default;
  virtual void displayErrorString(const std::string& text) = 0;
  virtual void displayScriptResultString(const std::string& text) = 0;
};

// The Scripts tab ("FluxelScriptViewController").
class FluxelScriptViewControllerInterface : public FluxelScriptTabDisplay {
 public:
  virtual void setDelegate(FluxelScriptableBufNode* node) = 0;  // not owned
  virtual void setScripts(const foundation::Dictionary& scripts) = 0;
  virtual void setSortedScriptKeys(const std::vector<std::string>& keys) = 0;
  virtual void setSelectedScriptKey(const std::optional<std::string>& key) = 0;
  virtual void loadView() = 0;
  virtual foundation::Dictionary scripts() const = 0;
  virtual std::optional<std::string> selectedScriptKey() const = 0;
};

// The assets tab ("FluxelCapsuleContentsViewController").
class FluxelCapsuleContentsViewControllerInterface {
 public:
  virtual ~FluxelCapsuleContentsViewControllerInterface() = default;
  virtual void setDelegate(FluxelScriptableBufNode* node) = 0;  // not owned
  virtual void setCanEditCascorsDirectly(bool canEdit) = 0;
  virtual void reloadContents() = 0;
};
