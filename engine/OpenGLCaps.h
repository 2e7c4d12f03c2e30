// OpenGLCaps: what the OpenGL renderer of each active display can do.
//
// Hosts call CheckOpenGLCaps to fill one OpenGLCapsRecord per display and later
// HaveOpenGLCapsChanged to learn whether the displays or their renderers have
// changed since. The library itself never calls them. The record's 936-byte
// layout is shared with hosts and must not change: every field's offset is
// checked below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Most displays probed or counted in one call.
#define kOpenGLCapsMaxDisplays 32

// One display and the first accelerated renderer that drives it. Zero-filled
// before it is written; texts are NUL-terminated, at most 255 characters.
// Feature flags are 1 when the renderer has the extension (or its version or
// GL_ARB_imaging implies it), else 0.
typedef struct OpenGLCapsRecord {
  uint32_t displayID;                      // 0 the platform's display identifier
  uint8_t reserved0[12];                   // 4
  uint32_t openGLDisplayMask;              // 16
  int32_t width;                           // 20 display bounds in pixels
  int32_t height;                          // 24
  int32_t originX;                         // 28
  int32_t originY;                         // 32
  int16_t bitsPerPixel;                    // 36 -1 when the mode gives none
  uint16_t refreshRate;                    // 38 Hz, rounded; 0 when the mode gives none
  int32_t videoMemory;                     // 40 bytes, clamped to INT32_MAX
  int32_t textureMemory;                   // 44 bytes, clamped to INT32_MAX
  int32_t rendererID;                      // 48
  char renderer[256];                      // 52 GL_RENDERER
  char vendor[256];                        // 308 GL_VENDOR
  char version[256];                       // 564 GL_VERSION
  uint8_t fullScreen;                      // 820 the renderer can drive full screen
  uint8_t reserved1[3];                    // 821
  int32_t maxTextureUnits;                 // 824 GL_MAX_TEXTURE_UNITS
  int32_t maxTextureSize;                  // 828 GL_MAX_TEXTURE_SIZE
  int32_t max3DTextureSize;                // 832 GL_MAX_3D_TEXTURE_SIZE
  int32_t maxCubeMapTextureSize;           // 836 GL_MAX_CUBE_MAP_TEXTURE_SIZE
  int32_t maxRectangleTextureSize;         // 840 GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT, 0 without rectangle textures
  uint16_t glVersion;                      // 844 binary-coded decimal: 1.4 is 0x0140
  uint8_t appleSpecularVector;             // 846 GL_APPLE_specular_vector
  uint8_t appleTransformHint;              // 847 GL_APPLE_transform_hint
  uint8_t applePackedPixels;               // 848 GL_APPLE_packed_pixels
  uint8_t appleClientStorage;              // 849 GL_APPLE_client_storage
  uint8_t appleYcbcr422;                   // 850 GL_APPLE_ycbcr_422
  uint8_t appleTextureRange;               // 851 GL_APPLE_texture_range
  uint8_t appleFence;                      // 852 GL_APPLE_fence
  uint8_t appleVertexArrayRange;           // 853 GL_APPLE_vertex_array_range
  uint8_t appleVertexArrayObject;          // 854 GL_APPLE_vertex_array_object
  uint8_t appleElementArray;               // 855 GL_APPLE_element_array
  uint8_t appleVertexProgramEvaluators;    // 856 GL_APPLE_vertex_program_evaluators
  uint8_t appleFloatPixels;                // 857 GL_APPLE_float_pixels
  uint8_t appleFlushRender;                // 858 GL_APPLE_flush_render
  uint8_t applePixelBuffer;                // 859 GL_APPLE_pixel_buffer
  uint8_t arbImaging;                      // 860 GL_ARB_imaging
  uint8_t arbTransposeMatrix;              // 861 GL_ARB_transpose_matrix
  uint8_t arbMultitexture;                 // 862 GL_ARB_multitexture
  uint8_t arbTextureEnvAdd;                // 863 GL_ARB_texture_env_add
  uint8_t arbTextureEnvCombine;            // 864 GL_ARB_texture_env_combine
  uint8_t arbTextureEnvDot3;               // 865 GL_ARB_texture_env_dot3
  uint8_t arbTextureEnvCrossbar;           // 866 GL_ARB_texture_env_crossbar
  uint8_t arbTextureCubeMap;               // 867 GL_ARB_texture_cube_map
  uint8_t arbTextureCompression;           // 868 GL_ARB_texture_compression
  uint8_t arbMultisample;                  // 869 GL_ARB_multisample
  uint8_t arbTextureBorderClamp;           // 870 GL_ARB_texture_border_clamp
  uint8_t arbPointParameters;              // 871 GL_ARB_point_parameters
  uint8_t arbVertexProgram;                // 872 GL_ARB_vertex_program
  uint8_t arbFragmentProgram;              // 873 GL_ARB_fragment_program
  uint8_t arbTextureMirroredRepeat;        // 874 GL_ARB_texture_mirrored_repeat
  uint8_t arbDepthTexture;                 // 875 GL_ARB_depth_texture
  uint8_t arbShadow;                       // 876 GL_ARB_shadow
  uint8_t arbShadowAmbient;                // 877 GL_ARB_shadow_ambient
  uint8_t arbVertexBlend;                  // 878 GL_ARB_vertex_blend
  uint8_t arbWindowPos;                    // 879 GL_ARB_window_pos
  uint8_t extTexture3D;                    // 880 GL_EXT_texture3D
  uint8_t extClipVolumeHint;               // 881 GL_EXT_clip_volume_hint
  uint8_t extRescaleNormal;                // 882 GL_EXT_rescale_normal
  uint8_t extBlendColor;                   // 883 GL_EXT_blend_color
  uint8_t extBlendMinmax;                  // 884 GL_EXT_blend_minmax
  uint8_t extBlendSubtract;                // 885 GL_EXT_blend_subtract
  uint8_t extCompiledVertexArray;          // 886 GL_EXT_compiled_vertex_array
  uint8_t extTextureLodBias;               // 887 GL_EXT_texture_lod_bias
  uint8_t extAbgr;                         // 888 GL_EXT_abgr
  uint8_t extBgra;                         // 889 GL_EXT_bgra
  uint8_t extTextureFilterAnisotropic;     // 890 GL_EXT_texture_filter_anisotropic
  uint8_t extPalettedTexture;              // 891 GL_EXT_paletted_texture
  uint8_t extSharedTexturePalette;         // 892 GL_EXT_shared_texture_palette
  uint8_t extSecondaryColor;               // 893 GL_EXT_secondary_color
  uint8_t extTextureCompressionS3tc;       // 894 GL_EXT_texture_compression_s3tc
  uint8_t extTextureRectangle;             // 895 GL_EXT_texture_rectangle
  uint8_t extFogCoord;                     // 896 GL_EXT_fog_coord
  uint8_t extDrawRangeElements;            // 897 GL_EXT_draw_range_elements
  uint8_t extStencilWrap;                  // 898 GL_EXT_stencil_wrap
  uint8_t extBlendFuncSeparate;            // 899 GL_EXT_blend_func_separate
  uint8_t extMultiDrawArrays;              // 900 GL_EXT_multi_draw_arrays
  uint8_t extShadowFuncs;                  // 901 GL_EXT_shadow_funcs
  uint8_t extStencilTwoSide;               // 902 GL_EXT_stencil_two_side
  uint8_t extColorSubtable;                // 903 GL_EXT_color_subtable
  uint8_t extConvolution;                  // 904 GL_EXT_convolution
  uint8_t extHistogram;                    // 905 GL_EXT_histogram
  uint8_t sgiColorTable;                   // 906 GL_SGI_color_table
  uint8_t sgiColorMatrix;                  // 907 GL_SGI_color_matrix
  uint8_t sgisTextureEdgeClamp;            // 908 GL_SGIS_texture_edge_clamp
  uint8_t sgisGenerateMipmap;              // 909 GL_SGIS_generate_mipmap
  uint8_t sgisTextureLod;                  // 910 GL_SGIS_texture_lod
  uint8_t atiPointCullMode;                // 911 GL_ATI_point_cull_mode
  uint8_t atiTextureMirrorOnce;            // 912 GL_ATI_texture_mirror_once
  uint8_t atiPnTriangles;                  // 913 GL_ATI_pn_triangles
  uint8_t atiTextFragmentShader;           // 914 GL_ATI_text_fragment_shader
  uint8_t atiBlendEquationSeparate;        // 915 GL_ATI_blend_equation_separate
  uint8_t atiBlendWeightedMinmax;          // 916 GL_ATI_blend_weighted_minmax
  uint8_t atiTextureEnvCombine3;           // 917 GL_ATI_texture_env_combine3
  uint8_t atiSeparateStencil;              // 918 GL_ATI_separate_stencil
  uint8_t atiArrayRevCompsIn4Bytes;        // 919 GL_ATI_array_rev_comps_in_4_bytes
  uint8_t nvPointSprite;                   // 920 GL_NV_point_sprite
  uint8_t nvRegisterCombiners;             // 921 GL_NV_register_combiners
  uint8_t nvRegisterCombiners2;            // 922 GL_NV_register_combiners2
  uint8_t nvTextureEnvCombine4;            // 923 GL_NV_texture_env_combine4
  uint8_t nvBlendSquare;                   // 924 GL_NV_blend_square
  uint8_t nvFogDistance;                   // 925 GL_NV_fog_distance
  uint8_t nvMultisampleFilterHint;         // 926 GL_NV_multisample_filter_hint
  uint8_t nvTexgenReflection;              // 927 GL_NV_texgen_reflection
  uint8_t nvTextureShader;                 // 928 GL_NV_texture_shader
  uint8_t nvTextureShader2;                // 929 GL_NV_texture_shader2
  uint8_t nvTextureShader3;                // 930 GL_NV_texture_shader3
  uint8_t nvDepthClamp;                    // 931 GL_NV_depth_clamp
  uint8_t nvLightMaxExponent;              // 932 GL_NV_light_max_exponent
  uint8_t hpConvolutionBorderModes;        // 933 GL_HP_convolution_border_modes
  uint8_t ibmRasterposClip;                // 934 GL_IBM_rasterpos_clip
  uint8_t reserved2;                       // 935
} OpenGLCapsRecord;

// Fills at most `maxRecords` records (and never more than 32), one per active
// display in the platform's order, and stores how many in `*outCount`. With
// `maxRecords` 0 it only counts the active displays (at most 32).
void CheckOpenGLCaps(uint32_t maxRecords, OpenGLCapsRecord* records, uint32_t* outCount);

// 1 when the displays or their renderers differ from `records` (as made by
// CheckOpenGLCaps), or when there are no records; else 0.
unsigned char HaveOpenGLCapsChanged(const OpenGLCapsRecord* records, uint32_t count);

#pragma GCC visibility pop
#ifdef __cplusplus
}  // extern "C"
#define CASCOR_CAPS_STATIC_ASSERT static_assert
#else
#define CASCOR_CAPS_STATIC_ASSERT _Static_assert
#endif

#define CASCOR_CAPS_OFFSET(field, byte) \
  CASCOR_CAPS_STATIC_ASSERT(offsetof(OpenGLCapsRecord, field) == (byte), "OpenGLCapsRecord." #field " moved")

CASCOR_CAPS_STATIC_ASSERT(sizeof(OpenGLCapsRecord) == 936, "OpenGLCapsRecord must be 936 bytes");
CASCOR_CAPS_OFFSET(displayID, 0);
CASCOR_CAPS_OFFSET(reserved0, 4);
CASCOR_CAPS_OFFSET(openGLDisplayMask, 16);
CASCOR_CAPS_OFFSET(width, 20);
CASCOR_CAPS_OFFSET(height, 24);
CASCOR_CAPS_OFFSET(originX, 28);
CASCOR_CAPS_OFFSET(originY, 32);
CASCOR_CAPS_OFFSET(bitsPerPixel, 36);
CASCOR_CAPS_OFFSET(refreshRate, 38);
CASCOR_CAPS_OFFSET(videoMemory, 40);
CASCOR_CAPS_OFFSET(textureMemory, 44);
CASCOR_CAPS_OFFSET(rendererID, 48);
CASCOR_CAPS_OFFSET(renderer, 52);
CASCOR_CAPS_OFFSET(vendor, 308);
CASCOR_CAPS_OFFSET(version, 564);
CASCOR_CAPS_OFFSET(fullScreen, 820);
CASCOR_CAPS_OFFSET(reserved1, 821);
CASCOR_CAPS_OFFSET(maxTextureUnits, 824);
CASCOR_CAPS_OFFSET(maxTextureSize, 828);
CASCOR_CAPS_OFFSET(max3DTextureSize, 832);
CASCOR_CAPS_OFFSET(maxCubeMapTextureSize, 836);
CASCOR_CAPS_OFFSET(maxRectangleTextureSize, 840);
CASCOR_CAPS_OFFSET(glVersion, 844);
CASCOR_CAPS_OFFSET(appleSpecularVector, 846);
CASCOR_CAPS_OFFSET(appleTransformHint, 847);
CASCOR_CAPS_OFFSET(applePackedPixels, 848);
CASCOR_CAPS_OFFSET(appleClientStorage, 849);
CASCOR_CAPS_OFFSET(appleYcbcr422, 850);
CASCOR_CAPS_OFFSET(appleTextureRange, 851);
CASCOR_CAPS_OFFSET(appleFence, 852);
CASCOR_CAPS_OFFSET(appleVertexArrayRange, 853);
CASCOR_CAPS_OFFSET(appleVertexArrayObject, 854);
CASCOR_CAPS_OFFSET(appleElementArray, 855);
CASCOR_CAPS_OFFSET(appleVertexProgramEvaluators, 856);
CASCOR_CAPS_OFFSET(appleFloatPixels, 857);
CASCOR_CAPS_OFFSET(appleFlushRender, 858);
CASCOR_CAPS_OFFSET(applePixelBuffer, 859);
CASCOR_CAPS_OFFSET(arbImaging, 860);
CASCOR_CAPS_OFFSET(arbTransposeMatrix, 861);
CASCOR_CAPS_OFFSET(arbMultitexture, 862);
CASCOR_CAPS_OFFSET(arbTextureEnvAdd, 863);
CASCOR_CAPS_OFFSET(arbTextureEnvCombine, 864);
CASCOR_CAPS_OFFSET(arbTextureEnvDot3, 865);
CASCOR_CAPS_OFFSET(arbTextureEnvCrossbar, 866);
CASCOR_CAPS_OFFSET(arbTextureCubeMap, 867);
CASCOR_CAPS_OFFSET(arbTextureCompression, 868);
CASCOR_CAPS_OFFSET(arbMultisample, 869);
CASCOR_CAPS_OFFSET(arbTextureBorderClamp, 870);
CASCOR_CAPS_OFFSET(arbPointParameters, 871);
CASCOR_CAPS_OFFSET(arbVertexProgram, 872);
CASCOR_CAPS_OFFSET(arbFragmentProgram, 873);
CASCOR_CAPS_OFFSET(arbTextureMirroredRepeat, 874);
CASCOR_CAPS_OFFSET(arbDepthTexture, 875);
CASCOR_CAPS_OFFSET(arbShadow, 876);
CASCOR_CAPS_OFFSET(arbShadowAmbient, 877);
CASCOR_CAPS_OFFSET(arbVertexBlend, 878);
CASCOR_CAPS_OFFSET(arbWindowPos, 879);
CASCOR_CAPS_OFFSET(extTexture3D, 880);
CASCOR_CAPS_OFFSET(extClipVolumeHint, 881);
CASCOR_CAPS_OFFSET(extRescaleNormal, 882);
CASCOR_CAPS_OFFSET(extBlendColor, 883);
CASCOR_CAPS_OFFSET(extBlendMinmax, 884);
CASCOR_CAPS_OFFSET(extBlendSubtract, 885);
CASCOR_CAPS_OFFSET(extCompiledVertexArray, 886);
CASCOR_CAPS_OFFSET(extTextureLodBias, 887);
CASCOR_CAPS_OFFSET(extAbgr, 888);
CASCOR_CAPS_OFFSET(extBgra, 889);
CASCOR_CAPS_OFFSET(extTextureFilterAnisotropic, 890);
CASCOR_CAPS_OFFSET(extPalettedTexture, 891);
CASCOR_CAPS_OFFSET(extSharedTexturePalette, 892);
CASCOR_CAPS_OFFSET(extSecondaryColor, 893);
CASCOR_CAPS_OFFSET(extTextureCompressionS3tc, 894);
CASCOR_CAPS_OFFSET(extTextureRectangle, 895);
CASCOR_CAPS_OFFSET(extFogCoord, 896);
CASCOR_CAPS_OFFSET(extDrawRangeElements, 897);
CASCOR_CAPS_OFFSET(extStencilWrap, 898);
CASCOR_CAPS_OFFSET(extBlendFuncSeparate, 899);
CASCOR_CAPS_OFFSET(extMultiDrawArrays, 900);
CASCOR_CAPS_OFFSET(extShadowFuncs, 901);
CASCOR_CAPS_OFFSET(extStencilTwoSide, 902);
CASCOR_CAPS_OFFSET(extColorSubtable, 903);
CASCOR_CAPS_OFFSET(extConvolution, 904);
CASCOR_CAPS_OFFSET(extHistogram, 905);
CASCOR_CAPS_OFFSET(sgiColorTable, 906);
CASCOR_CAPS_OFFSET(sgiColorMatrix, 907);
CASCOR_CAPS_OFFSET(sgisTextureEdgeClamp, 908);
CASCOR_CAPS_OFFSET(sgisGenerateMipmap, 909);
CASCOR_CAPS_OFFSET(sgisTextureLod, 910);
CASCOR_CAPS_OFFSET(atiPointCullMode, 911);
CASCOR_CAPS_OFFSET(atiTextureMirrorOnce, 912);
CASCOR_CAPS_OFFSET(atiPnTriangles, 913);
CASCOR_CAPS_OFFSET(atiTextFragmentShader, 914);
CASCOR_CAPS_OFFSET(atiBlendEquationSeparate, 915);
CASCOR_CAPS_OFFSET(atiBlendWeightedMinmax, 916);
CASCOR_CAPS_OFFSET(atiTextureEnvCombine3, 917);
CASCOR_CAPS_OFFSET(atiSeparateStencil, 918);
CASCOR_CAPS_OFFSET(atiArrayRevCompsIn4Bytes, 919);
CASCOR_CAPS_OFFSET(nvPointSprite, 920);
CASCOR_CAPS_OFFSET(nvRegisterCombiners, 921);
CASCOR_CAPS_OFFSET(nvRegisterCombiners2, 922);
CASCOR_CAPS_OFFSET(nvTextureEnvCombine4, 923);
CASCOR_CAPS_OFFSET(nvBlendSquare, 924);
CASCOR_CAPS_OFFSET(nvFogDistance, 925);
CASCOR_CAPS_OFFSET(nvMultisampleFilterHint, 926);
CASCOR_CAPS_OFFSET(nvTexgenReflection, 927);
CASCOR_CAPS_OFFSET(nvTextureShader, 928);
CASCOR_CAPS_OFFSET(nvTextureShader2, 929);
CASCOR_CAPS_OFFSET(nvTextureShader3, 930);
CASCOR_CAPS_OFFSET(nvDepthClamp, 931);
CASCOR_CAPS_OFFSET(nvLightMaxExponent, 932);
CASCOR_CAPS_OFFSET(hpConvolutionBorderModes, 933);
CASCOR_CAPS_OFFSET(ibmRasterposClip, 934);
CASCOR_CAPS_OFFSET(reserved2, 935);

#undef CASCOR_CAPS_OFFSET
#undef CASCOR_CAPS_STATIC_ASSERT
