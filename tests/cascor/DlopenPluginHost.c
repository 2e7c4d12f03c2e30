/* A host that loads libcascor the way plug-in hosts of dynamic libraries do,
 * dlopen(RTLD_NOW | RTLD_LOCAL), so that nothing of the library is in the
 * global symbol scope, then renders an effect document whose one node is the
 * test filter plug-in. The plug-in, linked against libcascor.so, must resolve
 * the imaging layer's functions from that same loaded library.
 *
 *   dlopen-plugin-host LIBRARY DOCUMENT
 *
 * The document's chain is source -> "Test Tint" (Tint mode, Amount 1, Color
 * (1, 0.5, 0.25, 1)) -> output, so every pixel comes out as the input times
 * that colour. Exit status 0 when every pixel is as expected. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <cascor/CascorC.h>
#include <cascor/CascorCExtensions.h>
#include <cascor/KRPixelBuffer.h>
#include <cascor/KRSurface.h>

#define W 4
#define H 2

static void *library;

/* Reports a missing name but goes on, so one run lists every missing symbol before main gives up.
   It reads library, which must be set first. */
static void *need(const char *name) {
  void *f = dlsym(library, name);
  if (!f) fprintf(stderr, "dlopen-plugin-host: no %s in the library\n", name);
  return f;
}

/* Declares p_name with the type the header gives to name. The operand of __typeof__ is not
   evaluated, so the program takes the type without linking against the function. */
#define LOOKUP(name) __typeof__(&name) p_##name = (__typeof__(&name))need(#name)

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: dlopen-plugin-host LIBRARY DOCUMENT\n");
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "dlopen-plugin-host: %s\n", dlerror());
    return 1;
  }
  /* If the name is found in the default scope, the plug-in could resolve it there and the run
     would prove nothing about RTLD_LOCAL, so the host stops. */
  if (dlsym(RTLD_DEFAULT, "KRSurfaceCreate")) {
    fprintf(stderr, "dlopen-plugin-host: the library's symbols are global\n");
    return 1;
  }
  LOOKUP(CascorSetupRenderEnvWithNativeObject);
  LOOKUP(CascorEffectCreateFromFileAtUTF8Path);
  LOOKUP(CascorEffectGetNodeCount);
  LOOKUP(CascorEffectRelease);
  LOOKUP(CascorRendererCreate);
  LOOKUP(CascorRendererRelease);
  LOOKUP(CascorRendererRenderEffectWithInputArrays);
  LOOKUP(KRPixelBufferCreate);
  LOOKUP(KRPixelBufferLockPixels);
  LOOKUP(KRPixelBufferUnlockPixels);
  LOOKUP(KRPixelBufferGetTexture);
  LOOKUP(KRPixelBufferRelease);
  LOOKUP(KRSurfaceCreate);
  LOOKUP(KRSurfaceCopyContentsIntoPixelBuffer);
  LOOKUP(KRSurfaceRelease);
  if (!p_CascorSetupRenderEnvWithNativeObject || !p_CascorEffectCreateFromFileAtUTF8Path ||
      !p_CascorEffectGetNodeCount || !p_CascorEffectRelease || !p_CascorRendererCreate || !p_CascorRendererRelease ||
      !p_CascorRendererRenderEffectWithInputArrays || !p_KRPixelBufferCreate || !p_KRPixelBufferLockPixels ||
      !p_KRPixelBufferUnlockPixels || !p_KRPixelBufferGetTexture || !p_KRPixelBufferRelease || !p_KRSurfaceCreate ||
      !p_KRSurfaceCopyContentsIntoPixelBuffer || !p_KRSurfaceRelease)
    return 1;

  KRError err;
  memset(&err, 0, sizeof err);
  p_CascorSetupRenderEnvWithNativeObject(NULL);
  CascorEffectRef effect = p_CascorEffectCreateFromFileAtUTF8Path(argv[2], &err);
  if (!effect || p_CascorEffectGetNodeCount(effect) < 2) {
    /* The conditional keeps the count from being asked of a null effect; -1 is printed in its
       place. */
    fprintf(stderr, "dlopen-plugin-host: cannot load %s (code %d, %lld nodes)\n", argv[2], err.code,
            effect ? (long long)p_CascorEffectGetNodeCount(effect) : -1LL);
    return 1;
  }

  KRPixelBufferRef input = p_KRPixelBufferCreate(NULL, W, H, kKRPixelFormat_RGBAFloat, &err);
  size_t rowBytes = 0;
  float *pixels = input ? (float *)p_KRPixelBufferLockPixels(input, &rowBytes) : NULL;
  /* One test covers both a buffer that could not be made and a lock that failed, since pixels is
     null in either case. */
  if (!pixels) return 1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      /* rowBytes is in bytes and may exceed the width times 16, so the row is stepped through a
         char pointer and the pixel in floats: pixel (1, 1) starts at rowBytes + 16 bytes. */
      float *p = (float *)((char *)pixels + (size_t)y * rowBytes) + 4 * x;
      /* Red changes with x alone and green with y alone, so swapped or flipped pixels show up as
         wrong values. */
      p[0] = 0.1f * (float)(x + 1);
      p[1] = 0.2f * (float)(y + 1);
      p[2] = 0.8f;
      p[3] = 1.0f;
    }
  p_KRPixelBufferUnlockPixels(input);
  KRTextureRef texture = p_KRPixelBufferGetTexture(input, &err);
  KRSurfaceRef surface = p_KRSurfaceCreate(W, H, kKRPixelFormat_RGBAFloat, &err);
  CascorRendererRef renderer = p_CascorRendererCreate();
  if (!texture || !surface || !renderer) return 1;
  KRSuccess ok = p_CascorRendererRenderEffectWithInputArrays(renderer, effect, surface, &texture, 1, NULL, 0, NULL, 0, &err);
  if (!ok) {
    fprintf(stderr, "dlopen-plugin-host: render failed (code %d)\n", err.code);
    return 1;
  }
  KRPixelBufferRef output = p_KRPixelBufferCreate(NULL, W, H, kKRPixelFormat_RGBAFloat, &err);
  if (!output || !p_KRSurfaceCopyContentsIntoPixelBuffer(surface, output, &err)) return 1;
  const float *out = (const float *)p_KRPixelBufferLockPixels(output, &rowBytes);
  const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  int bad = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float *o = (const float *)((const char *)out + (size_t)y * rowBytes) + 4 * x;
      /* Built by the same expressions as the input. At pixel (1, 0) the input is (0.2, 0.2, 0.8,
         1), so the output must be (0.2, 0.1, 0.2, 1) within 1e-4. */
      const float in[4] = {0.1f * (float)(x + 1), 0.2f * (float)(y + 1), 0.8f, 1.0f};
      for (int c = 0; c < 4; ++c)
        if (fabsf(o[c] - in[c] * tint[c]) > 1e-4f) {
          /* bad counts every wrong channel, but at most eight are printed. */
          if (bad++ < 8) fprintf(stderr, "pixel %d,%d channel %d: %g, expected %g\n", x, y, c, o[c], in[c] * tint[c]);
        }
    }
  p_KRPixelBufferUnlockPixels(output);
  p_KRPixelBufferRelease(output);
  p_CascorRendererRelease(renderer);
  p_KRSurfaceRelease(surface);
  p_KRPixelBufferRelease(input);
  p_CascorEffectRelease(effect);
  /* The verdict waits until the objects are released, so a failing comparison cleans up too. */
  if (bad) return 1;
  printf("the plug-in rendered inside a host that loaded the library RTLD_LOCAL\n");
  return 0;
}
