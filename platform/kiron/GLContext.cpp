// EGL context creation and the capability check.
#include "platform/kiron/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"

namespace kiron {

namespace {

// Matches whole names in a space-separated list, since strstr alone also finds a name inside a
// longer one. Looking for GL_ARB_texture_float in a list that holds only
// GL_ARB_texture_float_linear hits the prefix, but the character after it is an underscore, so the
// search moves on and answers false. A null list counts as having no extensions.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    bool startOk = p == list || p[-1] == ' ';
    bool endOk = p[n] == ' ' || p[n] == '\0';
    if (startOk && endOk) return true;
  }
  return false;
}

// eglGetError reports the latest EGL call on this thread and resets the stored error, so call this
// before making another EGL call. When a check fails without a failing EGL call, such as a missing
// extension, the text shows 0x3000, which is EGL_SUCCESS.
[[noreturn]] void failContext(const std::string& what) {
  fail(kKRError_NoGLContext, "OpenGL context: " + what + foundation::format(" (EGL error 0x%x)", eglGetError()));
}

}  // namespace

GLContext::~GLContext() {
  auto display = static_cast<EGLDisplay>(display_);
  if (context_) {
    // EGL defers destroying a context while it is current, so it is unbound from this thread
    // first. The display is terminated last, and only when owned, because a host's display still
    // serves the host.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) releaseCurrent();
    eglDestroyContext(display, static_cast<EGLContext>(context_));
  }
  if (ownsDisplay_ && display) eglTerminate(display);
}

std::unique_ptr<GLContext> GLContext::createHeadless() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) failContext("eglGetPlatformDisplayEXT is not available");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) failContext("no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) failContext("eglInitialize failed");
  return createOnDisplay(display, nullptr, true, "kiron headless context");
}

// The display goes in as not owned, so destroying this object leaves it running. Nothing on this
// path calls eglInitialize, so the host must have initialized the display already.
std::unique_ptr<GLContext> GLContext::createSharingWith(const KRNativeGLContext& host) {
  if (!host.display || !host.context) fail(kKRError_InvalidArgument, "host GL context is incomplete");
  return createOnDisplay(host.display, host.context, false, host.name ? host.name : "host context");
}

std::unique_ptr<GLContext> GLContext::createOnDisplay(void* displayPtr, void* shareContext, bool ownsDisplay,
                                                      const std::string& name) {
  // The object exists and knows whether it owns the display before the first check, so a throw
  // further down runs the destructor, which terminates an owned display and skips the context that
  // is still null.
  std::unique_ptr<GLContext> ctx(new GLContext());
  auto display = static_cast<EGLDisplay>(displayPtr);
  ctx->display_ = display;
  ctx->ownsDisplay_ = ownsDisplay;
  ctx->name_ = name;
  const char* eglExtensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!hasExtension(eglExtensions, "EGL_KHR_surfaceless_context"))
    failContext("the EGL display lacks EGL_KHR_surfaceless_context");
  // Either extension permits the EGL_NO_CONFIG_KHR passed to eglCreateContext below.
  if (!hasExtension(eglExtensions, "EGL_KHR_no_config_context") &&
      !hasExtension(eglExtensions, "EGL_MESA_configless_context"))
    failContext("the EGL display lacks configless contexts");
  if (!eglBindAPI(EGL_OPENGL_API)) failContext("desktop OpenGL is not available through EGL");
  // The compatibility profile is needed because the layer uses ARB vertex and fragment programs,
  // and checkCapabilities reads GL_EXTENSIONS as a single string, which a core profile does not
  // offer.
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR,
                                        shareContext ? static_cast<EGLContext>(shareContext) : EGL_NO_CONTEXT,
                                        attributes);
  if (context == EGL_NO_CONTEXT) failContext("eglCreateContext failed for a compatibility-profile context");
  ctx->context_ = context;
  // The name pointer refers to this object's own name_, so name_ must not change after this point.
  // The object stays at its heap address and cannot be copied, which keeps the pointer valid for
  // its lifetime.
  ctx->native_ = KRNativeGLContext{ctx->display_, ctx->context_, ctx->name_.c_str()};
  return ctx;
}

bool GLContext::makeCurrent() {
  // EGL keeps the bound API per thread. The bind done at creation covers only the creating thread,
  // so it is repeated here for whichever thread takes the context.
  eglBindAPI(EGL_OPENGL_API);
  return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GLContext::releaseCurrent() {
  eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GLContext::checkCapabilities() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Filled before the checks so that their error messages can name the renderer.
  renderer_ = foundation::format("%s, OpenGL %s", renderer ? renderer : "?", version ? version : "?");
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const char* required[] = {"GL_ARB_fragment_program", "GL_ARB_vertex_program", "GL_ARB_texture_rectangle",
                            "GL_ARB_texture_float", "GL_ARB_half_float_pixel"};
  for (const char* name : required) {
    if (!hasExtension(extensions, name))
      fail(kKRError_NoGLContext, foundation::format("OpenGL renderer %s lacks %s", renderer_.c_str(), name));
  }
  // Framebuffer objects are used through the ARB (core) entry points.
  if (!hasExtension(extensions, "GL_ARB_framebuffer_object"))
    fail(kKRError_NoGLContext,
         foundation::format("OpenGL renderer %s lacks framebuffer objects (GL_ARB_framebuffer_object)",
                            renderer_.c_str()));
}

}  // namespace kiron
