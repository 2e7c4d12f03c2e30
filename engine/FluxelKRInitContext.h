// FluxelKRInitContext: the init context and init suite of one plug-in
// initialisation ("init,_su_").
//
// Made by FluxelKRFilterPluginNode for the one call; the suite's callbacks
// append ports and parameters to the node in the plug-in's order. Creation
// callbacks refuse a null or empty name (and an enumeration without items,
// or with its selected index outside them) by answering false; created
// inputs and float, enumeration and colour parameters are logged. No
// callback lets an exception out to the plug-in.
#pragma once

#include "engine/FluxelKRPluginSuites.h"

class FluxelKRImplBufNode;

class FluxelKRInitContext {
 public:
  explicit FluxelKRInitContext(FluxelKRImplBufNode* node);
  FluxelKRInitContext(const FluxelKRInitContext&) = delete;
  FluxelKRInitContext& operator=(const FluxelKRInitContext&) = delete;

  KRFilterInitSuite* suite() { return &suite_; }
  FluxelKRImplBufNode* node() const { return node_; }

 private:
  FluxelKRImplBufNode* node_;
  KRFilterInitSuite suite_;
};
