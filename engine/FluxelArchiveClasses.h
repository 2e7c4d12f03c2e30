// FluxelArchiveClasses: the classes that effect documents may name.
//
// Registers, once per process, the blank factories of the engine's archived
// classes (FluxelTree, FluxelInput, FluxelOutput, FluxelParameter), of the
// curve list OVCurveList, of every class in the node registry, and the
// aliases of retired and foreign class names, with the keyed unarchiver's shared class registry. Only these
// classes (and the unarchiver's own collection classes) are ever made from a
// document. The document reader and writer call registerOnce(); the node
// registry must be complete by then (CascorRegisterNodeClasses).
#pragma once

#include <string>

class FluxelNodeClass;

class FluxelArchiveClasses {
 public:
  static void registerOnce();
  // Makes one node class readable (plug-in and test classes outside the
  // registry); a class described without a blank factory is skipped.
  static void registerNodeClass(const FluxelNodeClass& nodeClass);

  // Hidden node classes: readable from documents and made by their class
  // name (descriptions), but not offered in the palette. Registering makes
  // the class readable as well.
  static void registerHiddenNodeClass(const FluxelNodeClass& nodeClass);
  static const FluxelNodeClass* hiddenNodeClassWithClassName(const std::string& className);
};
