// KRPlatform: the process-wide OpenGL context of the imaging layer.
//
// Without a host context the layer makes one headless context through EGL
// (surfaceless Mesa platform, OpenGL compatibility profile) on first use. A host
// that renders with its own EGL context hands it over once, before the first
// use, with KRPlatformSetSharedOVGLContext: the layer then makes its context on
// the host's display sharing the host's objects, so textures pass both ways.
#pragma once

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// A host's native GL context: its EGLDisplay and EGLContext, and a name for logs.
typedef struct KRNativeGLContext {
  void *display;
  void *context;
  const char *name;
} KRNativeGLContext;

// Installs the host's context as the one the layer shares with. Answers false
// (and logs) when `native` is incomplete or the layer already made its context.
KRSuccess KRPlatformSetSharedOVGLContext(const KRNativeGLContext *native);
// The layer's own context as a native context (display and context of the
// shared context), or NULL while none exists. Valid until the process ends.
const KRNativeGLContext *KRPlatformSharedNativeGraphicsContext(void);
// Renderer and version texts of the shared context ("" before it exists).
const char *KRPlatformGLRendererString(void);

// Hardware queries, answered from the shared context (made on first use):
// whether float surfaces can be rendered into, whether float textures can be
// sampled with interpolation, and the largest texture side in pixels (0 and
// false when no context can be had).
KRBool KRPlatformHWSupportsFloatRenderTargets(void);
KRBool KRPlatformHWSupportsFloatFiltering(void);
int32_t KRPlatformHWMaxTextureSize(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
