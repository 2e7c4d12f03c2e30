/*
 * Answers the capability probe's display questions from a cached display list, and its OpenGL
 * questions through EGL contexts. activeDisplays fills the list anew; a position in it becomes a
 * bit of the display mask, which renderers and choosePixelFormat map back to displays. A context
 * passes through choosePixelFormat, createContext, makeCurrent, the GL queries and destroyContext
 * in that order, with saveCurrentContext before and restoreContext after. mutex_ guards the list,
 * not the context calls, which act on the calling thread's state.
 */
#include "platform/kiron/caps/KironOpenGLCapsProvider.h"

#include <EGL/egl.h>
#include <GL/gl.h>

#include "platform/kiron/caps/KironCapsDisplayList.h"

struct KironOpenGLCapsProvider::Displays {
  // Has no value until the first refresh, which is different from a list without displays.
  std::optional<std::vector<KironCapsDisplay>> list;
};

namespace {

struct EGLPixelFormat : OpenGLCapsProvider::PixelFormat {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
};

struct EGLContextHandle : OpenGLCapsProvider::Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface pbuffer = EGL_NO_SURFACE;  // only where surfaceless contexts are refused
};

// The thread's current OpenGL-API context (OpenGL and OpenGL ES share it) and
// the client API that was bound.
struct EGLSavedContext : OpenGLCapsProvider::SavedContext {
  EGLenum api = EGL_NONE;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface draw = EGL_NO_SURFACE;
  EGLSurface read = EGL_NO_SURFACE;
};

// The 1 by 1 surface is there to satisfy the make-current call. It is stored in the handle even
// when making it current fails, so that destroyContext can release it.
bool makeCurrentWithPbuffer(EGLContextHandle& c) {
  const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  c.pbuffer = eglCreatePbufferSurface(c.display, c.config, attributes);
  return c.pbuffer != EGL_NO_SURFACE && eglMakeCurrent(c.display, c.pbuffer, c.pbuffer, c.context) == EGL_TRUE;
}

}  // namespace

KironOpenGLCapsProvider::KironOpenGLCapsProvider() : displays_(std::make_unique<Displays>()) {}
KironOpenGLCapsProvider::~KironOpenGLCapsProvider() = default;

KironOpenGLCapsProvider& KironOpenGLCapsProvider::shared() {
  static auto* provider = new KironOpenGLCapsProvider();  // outlives every static that might probe at exit
  return *provider;
}

void KironOpenGLCapsProvider::refresh() { displays_->list = KironCapsDisplayList::current(); }

// Callers hold mutex_, which isn't recursive, so this must not lock it. The first pass uses the
// cached list and the second a fresh one, so a newly added display is found without refreshing on
// each query.
int KironOpenGLCapsProvider::indexOf(uint32_t displayID) {
  for (int pass = 0; pass < 2; ++pass) {
    if (displays_->list) {
      // A mask has 32 bits, so a display past the 32nd counts as absent.
      for (size_t i = 0; i < displays_->list->size() && i < 32; ++i) {
        if ((*displays_->list)[i].displayID == displayID) return int(i);
      }
    }
    if (pass == 0) refresh();
  }
  return -1;
}

std::optional<std::vector<uint32_t>> KironOpenGLCapsProvider::activeDisplays(uint32_t maxCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh();
  if (!displays_->list) return std::nullopt;
  std::vector<uint32_t> ids;
  for (const auto& d : *displays_->list) {
    if (ids.size() >= maxCount) break;
    ids.push_back(d.displayID);
  }
  return ids;
}

uint32_t KironOpenGLCapsProvider::openGLDisplayMask(uint32_t displayID) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = indexOf(displayID);
  // The display at index 2 gets 1 << 2 = 4; an unknown display gets 0, which selects nothing.
  return i < 0 ? 0 : 1u << i;
}

OpenGLCapsProvider::DisplayBounds KironOpenGLCapsProvider::displayBounds(uint32_t displayID) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = indexOf(displayID);
  return i < 0 ? DisplayBounds{} : (*displays_->list)[size_t(i)].bounds;
}

OpenGLCapsProvider::DisplayMode KironOpenGLCapsProvider::currentMode(uint32_t displayID) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = indexOf(displayID);
  return i < 0 ? DisplayMode{} : (*displays_->list)[size_t(i)].mode;
}

std::optional<std::vector<OpenGLCapsProvider::RendererInfo>> KironOpenGLCapsProvider::renderers(uint32_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The last list is read without a refresh, since a new one could put other displays behind the
  // same bits.
  if (!displays_->list) return std::nullopt;
  std::vector<RendererInfo> found;
  for (size_t i = 0; i < displays_->list->size() && i < 32; ++i) {
    const auto& d = (*displays_->list)[i];
    if ((mask & (1u << i)) && d.renderer) found.push_back(*d.renderer);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

std::unique_ptr<OpenGLCapsProvider::SavedContext> KironOpenGLCapsProvider::saveCurrentContext() {
  auto saved = std::make_unique<EGLSavedContext>();
  saved->api = eglQueryAPI();
  // The current-context queries answer for the bound API, so OpenGL is bound for them and the
  // caller's API is put back afterwards.
  if (eglBindAPI(EGL_OPENGL_API) == EGL_TRUE) {
    saved->display = eglGetCurrentDisplay();
    saved->context = eglGetCurrentContext();
    saved->draw = eglGetCurrentSurface(EGL_DRAW);
    saved->read = eglGetCurrentSurface(EGL_READ);
  }
  if (saved->api != EGL_NONE) eglBindAPI(saved->api);
  return saved;
}

void KironOpenGLCapsProvider::restoreContext(const SavedContext& base) {
  // The cast is unchecked: the object must come from this class's saveCurrentContext.
  const auto& saved = static_cast<const EGLSavedContext&>(base);
  eglBindAPI(EGL_OPENGL_API);
  if (saved.context != EGL_NO_CONTEXT) {
    eglMakeCurrent(saved.display, saved.draw, saved.read, saved.context);
  } else if (EGLDisplay display = eglGetCurrentDisplay(); display != EGL_NO_DISPLAY) {
    // Nothing was current when the state was saved, so whatever is current now is released.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (saved.api != EGL_NONE) eglBindAPI(saved.api);
}

std::unique_ptr<OpenGLCapsProvider::PixelFormat> KironOpenGLCapsProvider::choosePixelFormat(uint32_t mask) {
  EGLDisplay display = EGL_NO_DISPLAY;
  {
    // The lock covers just the list lookup; the EGL calls below need nothing but the copied
    // display handle.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!displays_->list) return nullptr;
    // The lowest set bit whose display has an EGL handle wins: mask 6 tries index 1, then 2.
    for (size_t i = 0; i < displays_->list->size() && i < 32 && display == EGL_NO_DISPLAY; ++i) {
      if (mask & (1u << i)) display = (*displays_->list)[i].egl;
    }
  }
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return nullptr;
  // Any surface type: headless devices have no window configurations.
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  auto format = std::make_unique<EGLPixelFormat>();
  EGLint count = 0;
  if (eglChooseConfig(display, attributes, &format->config, 1, &count) != EGL_TRUE || count < 1) return nullptr;
  format->display = display;
  return format;
}

std::unique_ptr<OpenGLCapsProvider::Context> KironOpenGLCapsProvider::createContext(const PixelFormat& base) {
  const auto& format = static_cast<const EGLPixelFormat&>(base);
  // eglCreateContext makes a context for whichever client API is bound, so OpenGL must be bound
  // first.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return nullptr;
  const EGLint attributes[] = {EGL_NONE};  // the default: a compatibility-profile context
  EGLContext context = eglCreateContext(format.display, format.config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  auto handle = std::make_unique<EGLContextHandle>();
  handle->display = format.display;
  handle->config = format.config;
  handle->context = context;
  return handle;
}

bool KironOpenGLCapsProvider::makeCurrent(Context& base) {
  auto& c = static_cast<EGLContextHandle&>(base);
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return false;
  if (eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context) == EGL_TRUE) return true;
  return makeCurrentWithPbuffer(c);
}

// Dropping the handle releases no EGL object, so the context and any pbuffer are destroyed
// explicitly.
void KironOpenGLCapsProvider::destroyContext(std::unique_ptr<Context> base) {
  if (!base) return;
  auto& c = static_cast<EGLContextHandle&>(*base);
  eglDestroyContext(c.display, c.context);  // deferred by EGL while still current
  if (c.pbuffer != EGL_NO_SURFACE) eglDestroySurface(c.display, c.pbuffer);
}

std::optional<std::string> KironOpenGLCapsProvider::glString(uint32_t name) {
  const GLubyte* text = glGetString(GLenum(name));
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text));
}

int32_t KironOpenGLCapsProvider::glInteger(uint32_t name) {
  // Errors left by earlier calls would be blamed on this query, so they are drained first. The
  // limit of 16 ends the loop even if glGetError keeps reporting one.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint value = 0;
  glGetIntegerv(GLenum(name), &value);
  return glGetError() == GL_NO_ERROR ? int32_t(value) : 0;
}
