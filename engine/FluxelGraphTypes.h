// Value types shared by the effect graph: port data types, node kinds,
// parameter types, geometry and colours, and the notification names that the
// graph posts. Every graph header includes this one.
//
// Port types: every test in the engine asks only "is it colour (2)?", so the
// scalar types 1 (as made) and 3 (as set by type following) behave alike.
#pragma once

#include <cstdint>

using FluxelPortDataType = uint64_t;
enum : FluxelPortDataType {
  kFluxelPortDataType_Scalar = 1,
  kFluxelPortDataType_Color = 2,
  kFluxelPortDataType_FollowedScalar = 3,
};

// The UI kind of a node; the graph editor draws by it, the engine only stores it.
using FluxelNodeType = uint64_t;
enum : FluxelNodeType {
  kFluxelNodeType_GraphRoot = 1,
  kFluxelNodeType_ImageGenerator = 2,
  kFluxelNodeType_Operator = 4,
  kFluxelNodeType_Value = 5,
  kFluxelNodeType_ConstantNumber = 6,
  kFluxelNodeType_ClippingOperator = 7,
  kFluxelNodeType_Supernode = 8,
};

using FluxelParameterType = int32_t;
enum : FluxelParameterType {
  kFluxelParameterType_Float = 1,
  kFluxelParameterType_Integer = 2,
  kFluxelParameterType_Boolean = 3,
  kFluxelParameterType_Enum = 4,
  kFluxelParameterType_Text = 5,
  kFluxelParameterType_FileSelector = 6,
  kFluxelParameterType_RGBA = 7,
  kFluxelParameterType_NamedHostValue = 8,
  kFluxelParameterType_Custom = 1024,
};

struct FluxelPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const FluxelPoint&, const FluxelPoint&) = default;
};

struct FluxelSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const FluxelSize&, const FluxelSize&) = default;
};

struct FluxelRect {
  FluxelPoint origin;
  FluxelSize size;
  friend bool operator==(const FluxelRect&, const FluxelRect&) = default;
};

// Four channels, each 0..1 for display colours; any double for parameter values.
struct FluxelRGBA {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  friend bool operator==(const FluxelRGBA&, const FluxelRGBA&) = default;
};

// Notification names and keys of the graph (each value is the constant's own
// name unless noted).
extern const char* const FluxelNodeUIChangeNotification;
extern const char* const FluxelNodeConnectorTypesWereModified;
extern const char* const FluxelNodeConnectionsWereModifiedNotification;
extern const char* const FluxelCustomParamUIStartActionNotification;
extern const char* const FluxelParameterValueChangedNotification;  // "FluxelParameterValueChanged"
extern const char* const kFluxelParameterKey_AbsolutePath;           // "path"
extern const char* const kFluxelParameterKey_DisplayedPath;          // "pathDisplayString"
extern const char* const kFluxelParameterKey_LocalizedDescription;   // "descriptionString"
