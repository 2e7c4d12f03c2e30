// Archiving of the node base class: the keys of ports, parameters and flags
// that every node writes into an effect document.
#include "engine/FluxelNode.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

void FluxelNode::encodeWithCoder(foundation::KeyedArchiver&) const {}

void FluxelNode::initWithCoder(foundation::KeyedUnarchiver&) {}
