// Surfaces: framebuffer set-up, regions and clears.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/Surface.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/Texture.h"

namespace kiron {

Surface::Surface(int32_t width, int32_t height, uint32_t pixelFormat)
    : width_(width), height_(height), pixelFormat_(pixelFormat) {
  // Both checks throw before any GL object exists, so a bad size or format leaves nothing to clean
  // up.
  requireImageSize(width, height);
  requirePixelFormat(pixelFormat);
  // Stored as created (doubles as floats), so a read-back in the surface's
  // own format is a copy.
  auto texture = std::make_unique<Texture>(width, height, pixelFormat);
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, texture->id(), 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A throwing constructor never reaches the destructor, so the framebuffer is deleted by hand
  // here; the unique_ptr frees the texture.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &fbo);
    fail(kKRError_GL, foundation::format("framebuffer of a %i x %i surface is incomplete (0x%x)", width, height,
                                         status));
  }
  framebuffer_ = fbo;
  texture->setFramebuffer(fbo);
  // Ownership passes from the unique_ptr to the handle. The texture already knows its framebuffer,
  // so its download() reads through that.
  texture_ = makeHandle<_KRTexture>(texture.release());
  region_ = KRRect{{0, 0}, {double(width), double(height)}};
}

Surface::~Surface() {
  auto& lock = GPUAccessLock::shared();
  if (lock.begin(kDefaultAccessTimeout, "KRSurfaceRelease")) {
    GLuint fbo = framebuffer_;
    glDeleteFramebuffers(1, &fbo);
    // Other holders of the handle can keep the texture alive after the surface. Zeroing its
    // framebuffer makes later read-backs use glGetTexImage instead of a deleted object.
    if (Texture* t = handleCast<_KRTexture>(texture_) ? texture_->impl : nullptr) t->setFramebuffer(0);
    lock.end();
  } else {
    foundation::logMessage("** KRSurfaceRelease: framebuffer %u leaked: %s", framebuffer_, lock.lastFailure().c_str());
  }
  // Runs whether or not the lock was taken, since the reference must be given up either way.
  KRTextureRelease(texture_);
}

void Surface::setRegion(const KRRect& region) {
  // Only all four zeros mean reset; a zero size with a non-zero origin fails the check below.
  if (region.size.width == 0 && region.size.height == 0 && region.origin.x == 0 && region.origin.y == 0) {
    region_ = KRRect{{0, 0}, {double(width_), double(height_)}};
    return;
  }
  // clear() divides by the region's size, so it must be positive and finite.
  require(std::isfinite(region.origin.x) && std::isfinite(region.origin.y) && region.size.width > 0 &&
              region.size.height > 0 && std::isfinite(region.size.width) && std::isfinite(region.size.height),
          "invalid image-plane region");
  region_ = region;
}

void Surface::clear(const KRRGBA& color, const KRRect* rect) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (rect) {
    // Image plane -> pixels of this surface, whole pixels covered by the rect.
    double kx = width_ / region_.size.width, ky = height_ / region_.size.height;
    // Edges round to the nearest pixel boundary, so rects that share an edge neither overlap nor
    // leave a gap. With 100 pixels over a region 50 wide from 0, kx is 2, and x from 10.2 to 20.4
    // gives 20 to 41, clearing columns 20 to 40.
    double x0 = std::floor((rect->origin.x - region_.origin.x) * kx + 0.5);
    double y0 = std::floor((rect->origin.y - region_.origin.y) * ky + 0.5);
    double x1 = std::floor((rect->origin.x + rect->size.width - region_.origin.x) * kx + 0.5);
    double y1 = std::floor((rect->origin.y + rect->size.height - region_.origin.y) * ky + 0.5);
    x0 = std::clamp(x0, 0.0, double(width_));
    x1 = std::clamp(x1, 0.0, double(width_));
    y0 = std::clamp(y0, 0.0, double(height_));
    y1 = std::clamp(y1, 0.0, double(height_));
    // Nothing is left when the rect lies outside the surface or rounds to no pixels. The
    // framebuffer is unbound on this path too.
    if (x1 <= x0 || y1 <= y0) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0));
  }
  glClearColor(float(color.r), float(color.g), float(color.b), float(color.a));
  glClear(GL_COLOR_BUFFER_BIT);
  // Scissoring is context state and would clip later draws if left on.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

DrawRequest Surface::request() const {
  DrawRequest r;
  r.framebuffer = framebuffer_;
  r.targetWidth = width_;
  r.targetHeight = height_;
  r.region = region_;
  return r;
}

// The mode comes from the caller, not from the texture's own setting.
UnitBinding bindingOf(KRTextureRef texture, int sampling) {
  UnitBinding b;
  _KRTexture* h = handleCast<_KRTexture>(texture);
  if (!h) return b;
  b.texture = h->impl->id();
  b.width = h->impl->width();
  b.height = h->impl->height();
  b.sampling = sampling;
  return b;
}

}  // namespace kiron
