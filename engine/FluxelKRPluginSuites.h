/* FluxelKRPluginSuites: the callback tables (suites) that filter plug-ins get.
 *
 * A fixed in-memory interface with code outside the library: every suite is
 * a table of 64-bit words; word 0 is the suite's context, which the plug-in
 * passes back as the first argument of every callback of that suite; the
 * other words are callbacks or, where named so, a pointer to another suite;
 * reserved words are NULL. Names are NUL-terminated texts. KRSuccess and
 * KRBool results are 1 for true and 0 for false.
 *
 *   init suite        "init,_su_"       ports and parameters of the node
 *   pre-render suite  "prerender,_su_"  inputs, parameters, the no-op flag
 *   render suite      "render,_su_"     inputs, the output surface, errors
 *   input suite       reached from the pre-render and render suites
 *
 * Name texts that a callback answers stay valid until the plug-in operation
 * that received them returns. Built by FluxelKRInitContext and
 * FluxelKRRenderPluginContext. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

/* Port types: 1 scalar, 2 colour (RGBA), as the engine's port data types. */
typedef uint64_t KRConnectionType;
enum { kKRConnectionType_Scalar = 1, kKRConnectionType_Color = 2 };

/* Init suite: 344 bytes, 43 words. */
typedef struct KRFilterInitSuite {
  void *context;
  void *reserved1;
  KRMapRef (*getPersistentMap)(void *context);
  KRMapRef (*getTransientMap)(void *context);
  KRSuccess (*createInput)(void *context, const char *name, KRConnectionType type);
  KRSuccess (*createOutput)(void *context, const char *name, KRConnectionType type);
  KRSuccess (*createBoolParameter)(void *context, const char *name, KRBool defaultValue);
  KRSuccess (*createDoubleParameter)(void *context, const char *name, double defaultValue, double minimum,
                                     double maximum);
  KRSuccess (*createEnumParameter)(void *context, const char *name, int64_t selectedIndex, int64_t itemCount,
                                   const char *const *items);
  KRSuccess (*createRGBAParameter)(void *context, const char *name, KRRGBA defaultValue);
  KRSuccess (*createParameterWithNamedType)(void *context, ...); /* always KRFalse */
  void *reserved[32];
} KRFilterInitSuite;

/* Input suite: 368 bytes, 46 words. */
typedef struct KRFilterInputSuite {
  void *context;
  KRBool (*isInputConnected)(void *context, const char *inputName);
  KRBool (*isParameterConnected)(void *context, const char *parameterName);
  KRBool (*getParameterBoolValue)(void *context, const char *name);
  double (*getParameterDoubleValue)(void *context, const char *name);
  int64_t (*getParameterEnumValue)(void *context, const char *name);
  KRRGBA (*getParameterRGBAValue)(void *context, const char *name);
  void *(*getParameterPtrValue)(void *context, const char *name); /* always NULL */
  uint64_t (*getInputCount)(void *context);
  const char *(*getNameOfInputAtIndex)(void *context, uint64_t index);
  uint64_t (*getInputCountAgain)(void *context); /* the same function as getInputCount */
  const char *(*getNameOfParameterAtIndex)(void *context, uint64_t index);
  void *reserved[34];
} KRFilterInputSuite;

/* Pre-render suite: 352 bytes, 44 words. */
typedef struct KRFilterPreRenderSuite {
  void *context;
  void *reserved1;
  void *reserved2;
  KRFilterInputSuite *inputSuite;
  KRPoolRef (*getPool)(void *context);
  KRMapRef (*getPersistentMap)(void *context);
  KRMapRef (*getTransientMap)(void *context);
  KRSize (*getInputSize)(void *context, ...); /* always {0, 0} */
  void *reserved8;
  void (*setIsNoOp)(void *context, KRBool isNoOp);
  void *reserved10;
  void *(*getOutputProperties)(void *context); /* always NULL */
  void *reserved[32];
} KRFilterPreRenderSuite;

/* Render suite: 360 bytes, 45 words. */
typedef struct KRFilterRenderSuite {
  void *context;
  void (*setError)(void *context, const KRError *error);
  void *reserved2;
  KRFilterInputSuite *inputSuite;
  KRPoolRef (*getPool)(void *context);
  KRMapRef (*getPersistentMap)(void *context);
  KRMapRef (*getTransientMap)(void *context);
  int64_t (*getActiveOutputIndex)(void *context); /* always 0 */
  KRSurfaceRef (*getActiveOutputSurface)(void *context);
  void *(*getOutputProperties)(void *context); /* always NULL */
  KRBool (*isInputConstantForIndex)(void *context, uint32_t index);
  KRTextureRef (*getInputTextureByIndex)(void *context, uint32_t index);
  KRRGBA (*getConstantInputValueByIndex)(void *context, uint32_t index);
  void *reserved[32];
} KRFilterRenderSuite;

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(void *) == 8, "suites are tables of 64-bit words");
static_assert(sizeof(KRFilterInitSuite) == 344);
static_assert(offsetof(KRFilterInitSuite, getPersistentMap) == 2 * 8);
static_assert(offsetof(KRFilterInitSuite, getTransientMap) == 3 * 8);
static_assert(offsetof(KRFilterInitSuite, createInput) == 4 * 8);
static_assert(offsetof(KRFilterInitSuite, createOutput) == 5 * 8);
static_assert(offsetof(KRFilterInitSuite, createBoolParameter) == 6 * 8);
static_assert(offsetof(KRFilterInitSuite, createDoubleParameter) == 7 * 8);
static_assert(offsetof(KRFilterInitSuite, createEnumParameter) == 8 * 8);
static_assert(offsetof(KRFilterInitSuite, createRGBAParameter) == 9 * 8);
static_assert(offsetof(KRFilterInitSuite, createParameterWithNamedType) == 10 * 8);

static_assert(sizeof(KRFilterInputSuite) == 368);
static_assert(offsetof(KRFilterInputSuite, isInputConnected) == 1 * 8);
static_assert(offsetof(KRFilterInputSuite, isParameterConnected) == 2 * 8);
static_assert(offsetof(KRFilterInputSuite, getParameterBoolValue) == 3 * 8);
static_assert(offsetof(KRFilterInputSuite, getParameterDoubleValue) == 4 * 8);
static_assert(offsetof(KRFilterInputSuite, getParameterEnumValue) == 5 * 8);
static_assert(offsetof(KRFilterInputSuite, getParameterRGBAValue) == 6 * 8);
static_assert(offsetof(KRFilterInputSuite, getParameterPtrValue) == 7 * 8);
static_assert(offsetof(KRFilterInputSuite, getInputCount) == 8 * 8);
static_assert(offsetof(KRFilterInputSuite, getNameOfInputAtIndex) == 9 * 8);
static_assert(offsetof(KRFilterInputSuite, getInputCountAgain) == 10 * 8);
static_assert(offsetof(KRFilterInputSuite, getNameOfParameterAtIndex) == 11 * 8);

static_assert(sizeof(KRFilterPreRenderSuite) == 352);
static_assert(offsetof(KRFilterPreRenderSuite, inputSuite) == 3 * 8);
static_assert(offsetof(KRFilterPreRenderSuite, getPool) == 4 * 8);
static_assert(offsetof(KRFilterPreRenderSuite, getPersistentMap) == 5 * 8);
static_assert(offsetof(KRFilterPreRenderSuite, getTransientMap) == 6 * 8);
static_assert(offsetof(KRFilterPreRenderSuite, getInputSize) == 7 * 8);
static_assert(offsetof(KRFilterPreRenderSuite, setIsNoOp) == 9 * 8);
static_assert(offsetof(KRFilterPreRenderSuite, getOutputProperties) == 11 * 8);

static_assert(sizeof(KRFilterRenderSuite) == 360);
static_assert(offsetof(KRFilterRenderSuite, setError) == 1 * 8);
static_assert(offsetof(KRFilterRenderSuite, inputSuite) == 3 * 8);
static_assert(offsetof(KRFilterRenderSuite, getPool) == 4 * 8);
static_assert(offsetof(KRFilterRenderSuite, getPersistentMap) == 5 * 8);
static_assert(offsetof(KRFilterRenderSuite, getTransientMap) == 6 * 8);
static_assert(offsetof(KRFilterRenderSuite, getActiveOutputIndex) == 7 * 8);
static_assert(offsetof(KRFilterRenderSuite, getActiveOutputSurface) == 8 * 8);
static_assert(offsetof(KRFilterRenderSuite, getOutputProperties) == 9 * 8);
static_assert(offsetof(KRFilterRenderSuite, isInputConstantForIndex) == 10 * 8);
static_assert(offsetof(KRFilterRenderSuite, getInputTextureByIndex) == 11 * 8);
static_assert(offsetof(KRFilterRenderSuite, getConstantInputValueByIndex) == 12 * 8);
#endif
