// The real provider on this machine: Mesa through EGL (llvmpipe here).
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/OpenGLCaps.h"
#include "engine/OpenGLCapsProbe.h"
#include "platform/kiron/caps/OpenGLCapsProvider.h"
#include "platform/kiron/caps/KironOpenGLCapsProvider.h"

namespace {

class RealProvider : public testing::Test {
 protected:
  void SetUp() override {
    // Removes a fake provider that another test may have installed, so the probe reaches the real
    // one.
    setOpenGLCapsProvider(nullptr);
    uint32_t count = 0;
    // Asking for 0 records with a null pointer just counts the displays.
    CheckOpenGLCaps(0, nullptr, &count);
    if (count == 0) GTEST_SKIP() << "EGL gives no display or device here";
    displayCount_ = count;
  }
  std::vector<OpenGLCapsRecord> check() {
    // 32 is the most displays the probe reports, so this buffer holds them all; it is then cut
    // down to the number found.
    std::vector<OpenGLCapsRecord> records(32);
    uint32_t count = 0;
    CheckOpenGLCaps(32, records.data(), &count);
    records.resize(count);
    return records;
  }
  uint32_t displayCount_ = 0;
};

// A context of the host's own, current on this thread while the probe runs.
struct HostContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  // Each early return leaves context at EGL_NO_CONTEXT, which the test takes as a reason to skip.
  HostContext() {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return;
    display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
    // EGL asks for window support by default; a surface type of 0 drops that demand, as no surface
    // is used here.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &n) || n < 1) return;
    // eglCreateContext makes a context for the API bound at that moment, so this has to come
    // first.
    eglBindAPI(EGL_OPENGL_API);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    // A context that can't be made current is destroyed at once, so a non-empty context member
    // means it was current after construction.
    if (context != EGL_NO_CONTEXT && !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      eglDestroyContext(display, context);
      context = EGL_NO_CONTEXT;
    }
  }
  ~HostContext() {
    if (context == EGL_NO_CONTEXT) return;
    // Released first, because EGL puts off destroying a context while it is still current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }
};

TEST_F(RealProvider, ProbesTheRendererOfEveryDisplay) {
  const auto records = check();
  ASSERT_EQ(records.size(), displayCount_);
  bool sawRenderer = false;
  for (const auto& r : records) {
    SCOPED_TRACE(r.renderer);
    EXPECT_NE(r.displayID, 0u);
    EXPECT_NE(r.openGLDisplayMask, 0u);
    if (r.renderer[0] == '\0') continue;  // a device EGL can't make a context on
    sawRenderer = true;
    EXPECT_NE(r.vendor[0], '\0');
    EXPECT_GE(r.glVersion, 0x0210);  // the engine needs OpenGL 2.1
    EXPECT_GE(r.maxTextureSize, 2048);
    EXPECT_GT(r.maxTextureUnits, 0);
    EXPECT_EQ(r.arbFragmentProgram, 1);
    EXPECT_EQ(r.arbMultitexture, 1);
    if (r.extTextureRectangle) {
      EXPECT_GT(r.maxRectangleTextureSize, 0);
    }
    if (std::strstr(r.renderer, "llvmpipe")) {
      EXPECT_EQ(r.rendererID, 0);  // software only: no accelerated renderer
    }
  }
  EXPECT_TRUE(sawRenderer);
  EXPECT_EQ(HaveOpenGLCapsChanged(records.data(), uint32_t(records.size())), 0);
  // One more record than there are displays counts as a change by the number alone.
  EXPECT_EQ(HaveOpenGLCapsChanged(records.data(), uint32_t(records.size()) + 1), 1);
}

TEST_F(RealProvider, LeavesTheHostContextCurrent) {
  {
    HostContext host;
    if (host.context == EGL_NO_CONTEXT) GTEST_SKIP() << "no surfaceless OpenGL context here";
    eglBindAPI(EGL_OPENGL_ES_API);  // the bound API is put back too
    ASSERT_FALSE(check().empty());
    EXPECT_EQ(eglQueryAPI(), EGLenum(EGL_OPENGL_ES_API));
    // eglGetCurrentContext answers for the bound API, so OpenGL must be bound again before the
    // host's context can be seen.
    eglBindAPI(EGL_OPENGL_API);
    EXPECT_EQ(eglGetCurrentContext(), host.context);
    EXPECT_EQ(eglGetCurrentDisplay(), host.display);
  }
  // The host context is gone by now, so this run starts with nothing current and must leave
  // nothing current.
  ASSERT_FALSE(check().empty());
  eglBindAPI(EGL_OPENGL_API);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

}  // namespace
