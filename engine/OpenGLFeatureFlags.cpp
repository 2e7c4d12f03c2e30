/*
 * Turns a renderer's version text and extension list into one 0 or 1 byte per feature in the
 * record. A constant table ties each flag byte to its extension name, an optional second name and
 * a version or imaging rule, and a compile-time check holds the table to the record's layout. The
 * version is first packed by versionBCD() into a number that can be compared; apply() then walks
 * the table, asks hasExtension() for the names and impliedBy() for the rule, and writes each byte.
 * Nothing is kept between calls.
 */
#include "engine/OpenGLFeatureFlags.h"

#include <iterator>
#include <cstddef>

namespace {

// What else sets a flag besides its own extension.
enum class Also : uint8_t {
  Never,
  Version12,  // a version above 1.1.F
  // Above 1.2.F: 1.2.1 (0x0121) does not count, 1.3 (0x0130) does.
  Version13,
  Version14,
  Imaging,    // GL_ARB_imaging is named
};

// One flag's rule. The conditions are joined by or: the name, the alternative or the also rule is
// each enough to set the byte.
struct FlagRow {
  size_t offset;
  // Compared as a whole word, so it needs the exact spelling and case of the driver's list.
  const char* extension;
  const char* alternative;  // another extension that also sets it, or null
  Also also;
};

// One row per flag byte, in byte order.
constexpr FlagRow kFlags[] = {
    {offsetof(OpenGLCapsRecord, appleSpecularVector), "GL_APPLE_specular_vector", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleTransformHint), "GL_APPLE_transform_hint", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, applePackedPixels), "GL_APPLE_packed_pixels", "GL_APPLE_packed_pixel", Also::Version12},
    {offsetof(OpenGLCapsRecord, appleClientStorage), "GL_APPLE_client_storage", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleYcbcr422), "GL_APPLE_ycbcr_422", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleTextureRange), "GL_APPLE_texture_range", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleFence), "GL_APPLE_fence", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleVertexArrayRange), "GL_APPLE_vertex_array_range", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleVertexArrayObject), "GL_APPLE_vertex_array_object", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleElementArray), "GL_APPLE_element_array", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleVertexProgramEvaluators), "GL_APPLE_vertex_program_evaluators", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleFloatPixels), "GL_APPLE_float_pixels", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, appleFlushRender), "GL_APPLE_flush_render", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, applePixelBuffer), "GL_APPLE_pixel_buffer", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, arbImaging), "GL_ARB_imaging", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, arbTransposeMatrix), "GL_ARB_transpose_matrix", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbMultitexture), "GL_ARB_multitexture", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbTextureEnvAdd), "GL_ARB_texture_env_add", "GL_EXT_texture_env_add", Also::Version13},
    {offsetof(OpenGLCapsRecord, arbTextureEnvCombine), "GL_ARB_texture_env_combine", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbTextureEnvDot3), "GL_ARB_texture_env_dot3", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbTextureEnvCrossbar), "GL_ARB_texture_env_crossbar", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, arbTextureCubeMap), "GL_ARB_texture_cube_map", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbTextureCompression), "GL_ARB_texture_compression", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbMultisample), "GL_ARB_multisample", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbTextureBorderClamp), "GL_ARB_texture_border_clamp", nullptr, Also::Version13},
    {offsetof(OpenGLCapsRecord, arbPointParameters), "GL_ARB_point_parameters", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, arbVertexProgram), "GL_ARB_vertex_program", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, arbFragmentProgram), "GL_ARB_fragment_program", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, arbTextureMirroredRepeat), "GL_ARB_texture_mirrored_repeat", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, arbDepthTexture), "GL_ARB_depth_texture", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, arbShadow), "GL_ARB_shadow", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, arbShadowAmbient), "GL_ARB_shadow_ambient", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, arbVertexBlend), "GL_ARB_vertex_blend", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, arbWindowPos), "GL_ARB_window_pos", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extTexture3D), "GL_EXT_texture3D", nullptr, Also::Version12},
    {offsetof(OpenGLCapsRecord, extClipVolumeHint), "GL_EXT_clip_volume_hint", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extRescaleNormal), "GL_EXT_rescale_normal", nullptr, Also::Version12},
    {offsetof(OpenGLCapsRecord, extBlendColor), "GL_EXT_blend_color", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, extBlendMinmax), "GL_EXT_blend_minmax", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, extBlendSubtract), "GL_EXT_blend_subtract", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, extCompiledVertexArray), "GL_EXT_compiled_vertex_array", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extTextureLodBias), "GL_EXT_texture_lod_bias", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extAbgr), "GL_EXT_abgr", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extBgra), "GL_EXT_bgra", nullptr, Also::Version12},
    {offsetof(OpenGLCapsRecord, extTextureFilterAnisotropic), "GL_EXT_texture_filter_anisotropic", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extPalettedTexture), "GL_EXT_paletted_texture", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extSharedTexturePalette), "GL_EXT_shared_texture_palette", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extSecondaryColor), "GL_EXT_secondary_color", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extTextureCompressionS3tc), "GL_EXT_texture_compression_s3tc", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extTextureRectangle), "GL_EXT_texture_rectangle", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extFogCoord), "GL_EXT_fog_coord", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extDrawRangeElements), "GL_EXT_draw_range_elements", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extStencilWrap), "GL_EXT_stencil_wrap", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extBlendFuncSeparate), "GL_EXT_blend_func_separate", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extMultiDrawArrays), "GL_EXT_multi_draw_arrays", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extShadowFuncs), "GL_EXT_shadow_funcs", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, extStencilTwoSide), "GL_EXT_stencil_two_side", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, extColorSubtable), "GL_EXT_color_subtable", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, extConvolution), "GL_EXT_convolution", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, extHistogram), "GL_EXT_histogram", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, sgiColorTable), "GL_SGI_color_table", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, sgiColorMatrix), "GL_SGI_color_matrix", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, sgisTextureEdgeClamp), "GL_SGIS_texture_edge_clamp", nullptr, Also::Version12},
    {offsetof(OpenGLCapsRecord, sgisGenerateMipmap), "GL_SGIS_generate_mipmap", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, sgisTextureLod), "GL_SGIS_texture_lod", nullptr, Also::Version12},
    {offsetof(OpenGLCapsRecord, atiPointCullMode), "GL_ATI_point_cull_mode", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiTextureMirrorOnce), "GL_ATI_texture_mirror_once", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiPnTriangles), "GL_ATI_pn_triangles", "GL_ATIX_pn_triangles", Also::Never},
    {offsetof(OpenGLCapsRecord, atiTextFragmentShader), "GL_ATI_text_fragment_shader", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiBlendEquationSeparate), "GL_ATI_blend_equation_separate", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiBlendWeightedMinmax), "GL_ATI_blend_weighted_minmax", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiTextureEnvCombine3), "GL_ATI_texture_env_combine3", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiSeparateStencil), "GL_ATI_separate_stencil", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, atiArrayRevCompsIn4Bytes), "GL_ATI_array_rev_comps_in_4_bytes", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvPointSprite), "GL_NV_point_sprite", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvRegisterCombiners), "GL_NV_register_combiners", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvRegisterCombiners2), "GL_NV_register_combiners2", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvTextureEnvCombine4), "GL_NV_texture_env_combine4", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvBlendSquare), "GL_NV_blend_square", nullptr, Also::Version14},
    {offsetof(OpenGLCapsRecord, nvFogDistance), "GL_NV_fog_distance", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvMultisampleFilterHint), "GL_NV_multisample_filter_hint", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvTexgenReflection), "GL_NV_texgen_reflection", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvTextureShader), "GL_NV_texture_shader", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvTextureShader2), "GL_NV_texture_shader2", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvTextureShader3), "GL_NV_texture_shader3", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvDepthClamp), "GL_NV_depth_clamp", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, nvLightMaxExponent), "GL_NV_light_max_exponent", nullptr, Also::Never},
    {offsetof(OpenGLCapsRecord, hpConvolutionBorderModes), "GL_HP_convolution_border_modes", nullptr, Also::Imaging},
    {offsetof(OpenGLCapsRecord, ibmRasterposClip), "GL_IBM_rasterpos_clip", nullptr, Also::Never},
};

// Positions of the first and last flag byte in the record, both included. They fix the table's
// length at 934 - 846 + 1 = 89 rows and have to move with the record's layout.
constexpr size_t kFirstFlagByte = 846;
constexpr size_t kLastFlagByte = 934;

// The table covers every flag byte once and in order.
constexpr bool coversEveryFlagByte() {
  if (std::size(kFlags) != kLastFlagByte - kFirstFlagByte + 1) return false;
  for (size_t i = 0; i < std::size(kFlags); ++i) {
    // Row i has to sit at byte 846 + i: row 0 at 846, row 88 at 934. The length test alone would
    // let swapped or repeated rows pass.
    if (kFlags[i].offset != kFirstFlagByte + i) return false;
  }
  return true;
}
// Evaluated while compiling, so a row whose position no longer fits the two bounds stops the
// build. apply() writes through raw offsets and relies on this. A new flag byte needs a row at its
// place and a larger kLastFlagByte.
static_assert(coversEveryFlagByte(), "feature-flag table out of step with OpenGLCapsRecord");

// Answers the also part of a row. bcd is a versionBCD() value; 0, the result for an unreadable
// version, satisfies no version rule. imaging is worked out once by the caller for the whole
// table.
bool impliedBy(Also also, uint16_t bcd, bool imaging) {
  switch (also) {
    case Also::Never: return false;
    // The low nibble holds the third version digit, and F lies above any digit: 1.1.9 (0x0119)
    // fails, 1.2 (0x0120) passes, and so does 2.0 (0x0200).
    case Also::Version12: return bcd > 0x011F;
    case Also::Version13: return bcd > 0x012F;
    case Also::Version14: return bcd > 0x013F;
    case Also::Imaging: return imaging;
  }
  return false;
}

bool isVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

// Packs up to three digits, one to a nibble. "1.5.4" adds 0x0100, 0x0050 and 0x0004 and gives
// 0x0154; a missing digit leaves its nibble 0.
uint16_t OpenGLFeatureFlags::versionBCD(std::string_view text) {
  static constexpr int kShifts[] = {8, 4, 0};
  uint16_t bcd = 0;
  size_t digits = 0;
  for (char c : text) {
    // Whatever follows the number, such as a blank and a driver name, ends the reading. An empty
    // text never enters the loop and gives 0.
    if (!isVersionChar(c)) break;
    // A point takes no nibble, so "1.4" and "14" both give 0x0140.
    if (c == '.') continue;
    // The test keeps the index within kShifts. With at most three digits the sum can't exceed
    // 0x0999, so the cast loses nothing.
    if (digits < std::size(kShifts)) bcd = static_cast<uint16_t>(bcd + ((c - '0') << kShifts[digits]));
    // Counted past the third digit too, so that a fourth can't be taken for a third: "1.2.34"
    // stays 0x0123.
    ++digits;
  }
  return bcd;
}

// Walks the list word by word. A plain substring search would find GL_NV_texture_shader inside
// GL_NV_texture_shader2 and report an extension the renderer does not name.
bool OpenGLFeatureFlags::hasExtension(std::string_view extensions, std::string_view name) {
  // Two blanks in a row make an empty word, which would match an empty name.
  if (name.empty()) return false;
  size_t pos = 0;
  while (pos < extensions.size()) {
    size_t end = extensions.find(' ', pos);
    if (end == std::string_view::npos) end = extensions.size();
    if (extensions.substr(pos, end - pos) == name) return true;
    // Steps over the blank. In "GL_A GL_B" pos goes from 0 to 5 and then to 10, past the size of
    // 9, which ends the loop.
    pos = end + 1;
  }
  return false;
}

void OpenGLFeatureFlags::apply(OpenGLCapsRecord& record, std::string_view extensions, uint16_t bcd) {
  // Looked up once here because several rows share the answer.
  const bool imaging = hasExtension(extensions, "GL_ARB_imaging");
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (const FlagRow& row : kFlags) {
    // With version 1.2 and GL_EXT_texture_env_add in the list, arbTextureEnvAdd is set by its
    // alternative; with 1.3 (0x0130) it is set with no name at all. Rows without an alternative
    // hold null, hence the test before the second lookup.
    const bool set = hasExtension(extensions, row.extension) ||
                     (row.alternative && hasExtension(extensions, row.alternative)) ||
                     impliedBy(row.also, bcd, imaging);
    // Cleared as well as set, so flags left from earlier use of the record don't survive.
    bytes[row.offset] = set ? 1 : 0;
  }
}
