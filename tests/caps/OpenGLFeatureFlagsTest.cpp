// The version rule, the extension check and the feature-flag table, driven
// through the exported probe with a fake provider.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/OpenGLCaps.h"
#include "engine/OpenGLCapsProbe.h"
#include "engine/OpenGLFeatureFlags.h"
#include "tests/caps/FakeOpenGLCapsProvider.h"

namespace {

// Byte offsets of the first and last feature flag within OpenGLCapsRecord. Entry i of the table
// below belongs to byte 846 + i; GL_ARB_multitexture, for example, is entry 16 and so byte 862.
constexpr size_t kFirstFlag = 846;
constexpr size_t kLastFlag = 934;

// Every flag's own extension, in byte order from 846.
const char* const kFlagExtensions[] = {
    "GL_APPLE_specular_vector",
    "GL_APPLE_transform_hint",
    "GL_APPLE_packed_pixels",
    "GL_APPLE_client_storage",
    "GL_APPLE_ycbcr_422",
    "GL_APPLE_texture_range",
    "GL_APPLE_fence",
    "GL_APPLE_vertex_array_range",
    "GL_APPLE_vertex_array_object",
    "GL_APPLE_element_array",
    "GL_APPLE_vertex_program_evaluators",
    "GL_APPLE_float_pixels",
    "GL_APPLE_flush_render",
    "GL_APPLE_pixel_buffer",
    "GL_ARB_imaging",
    "GL_ARB_transpose_matrix",
    "GL_ARB_multitexture",
    "GL_ARB_texture_env_add",
    "GL_ARB_texture_env_combine",
    "GL_ARB_texture_env_dot3",
    "GL_ARB_texture_env_crossbar",
    "GL_ARB_texture_cube_map",
    "GL_ARB_texture_compression",
    "GL_ARB_multisample",
    "GL_ARB_texture_border_clamp",
    "GL_ARB_point_parameters",
    "GL_ARB_vertex_program",
    "GL_ARB_fragment_program",
    "GL_ARB_texture_mirrored_repeat",
    "GL_ARB_depth_texture",
    "GL_ARB_shadow",
    "GL_ARB_shadow_ambient",
    "GL_ARB_vertex_blend",
    "GL_ARB_window_pos",
    "GL_EXT_texture3D",
    "GL_EXT_clip_volume_hint",
    "GL_EXT_rescale_normal",
    "GL_EXT_blend_color",
    "GL_EXT_blend_minmax",
    "GL_EXT_blend_subtract",
    "GL_EXT_compiled_vertex_array",
    "GL_EXT_texture_lod_bias",
    "GL_EXT_abgr",
    "GL_EXT_bgra",
    "GL_EXT_texture_filter_anisotropic",
    "GL_EXT_paletted_texture",
    "GL_EXT_shared_texture_palette",
    "GL_EXT_secondary_color",
    "GL_EXT_texture_compression_s3tc",
    "GL_EXT_texture_rectangle",
    "GL_EXT_fog_coord",
    "GL_EXT_draw_range_elements",
    "GL_EXT_stencil_wrap",
    "GL_EXT_blend_func_separate",
    "GL_EXT_multi_draw_arrays",
    "GL_EXT_shadow_funcs",
    "GL_EXT_stencil_two_side",
    "GL_EXT_color_subtable",
    "GL_EXT_convolution",
    "GL_EXT_histogram",
    "GL_SGI_color_table",
    "GL_SGI_color_matrix",
    "GL_SGIS_texture_edge_clamp",
    "GL_SGIS_generate_mipmap",
    "GL_SGIS_texture_lod",
    "GL_ATI_point_cull_mode",
    "GL_ATI_texture_mirror_once",
    "GL_ATI_pn_triangles",
    "GL_ATI_text_fragment_shader",
    "GL_ATI_blend_equation_separate",
    "GL_ATI_blend_weighted_minmax",
    "GL_ATI_texture_env_combine3",
    "GL_ATI_separate_stencil",
    "GL_ATI_array_rev_comps_in_4_bytes",
    "GL_NV_point_sprite",
    "GL_NV_register_combiners",
    "GL_NV_register_combiners2",
    "GL_NV_texture_env_combine4",
    "GL_NV_blend_square",
    "GL_NV_fog_distance",
    "GL_NV_multisample_filter_hint",
    "GL_NV_texgen_reflection",
    "GL_NV_texture_shader",
    "GL_NV_texture_shader2",
    "GL_NV_texture_shader3",
    "GL_NV_depth_clamp",
    "GL_NV_light_max_exponent",
    "GL_HP_convolution_border_modes",
    "GL_IBM_rasterpos_clip",
};
// 934 - 846 + 1 is 89 names. A name added or dropped stops the build, but two names in the wrong
// order would pass here and show up only in the tests.
static_assert(std::size(kFlagExtensions) == kLastFlag - kFirstFlag + 1);

struct BCDCase {
  const char* text;
  uint16_t bcd;
};

// Runs the version rule once for each text and expected value listed below.
class VersionBCD : public testing::TestWithParam<BCDCase> {};

TEST_P(VersionBCD, ReadsDigitsAndPointsFromTheStart) {
  EXPECT_EQ(OpenGLFeatureFlags::versionBCD(GetParam().text), GetParam().bcd) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionBCD,
                         testing::Values(BCDCase{"2.1 Mesa 22.3.6", 0x0210}, BCDCase{"1.4", 0x0140},
                                         BCDCase{"1.4.1 NVIDIA", 0x0141}, BCDCase{"1.2.3.4", 0x0123},
                                         BCDCase{"4.5 (Compatibility Profile) Mesa", 0x0450},
                                         BCDCase{"1.5beta", 0x0150}, BCDCase{".5", 0x0500}, BCDCase{"3", 0x0300},
                                         BCDCase{"OpenGL ES 3.2", 0}, BCDCase{" 2.1", 0}, BCDCase{"", 0}));

TEST(ExtensionCheck, MatchesWholeNamesOnly) {
  // The double space and the last name without a space after it are deliberate edge cases. The gap
  // between two spaces must not make the empty name count as found.
  const std::string list = "GL_EXT_texture3D GL_ARB_imaging  GL_EXT_bgra";
  EXPECT_TRUE(OpenGLFeatureFlags::hasExtension(list, "GL_EXT_texture3D"));
  EXPECT_TRUE(OpenGLFeatureFlags::hasExtension(list, "GL_ARB_imaging"));
  EXPECT_TRUE(OpenGLFeatureFlags::hasExtension(list, "GL_EXT_bgra"));
  // Only a prefix of GL_EXT_texture3D, so a plain substring search would wrongly find it.
  EXPECT_FALSE(OpenGLFeatureFlags::hasExtension(list, "GL_EXT_texture"));
  EXPECT_FALSE(OpenGLFeatureFlags::hasExtension(list, "GL_EXT_bgr"));
  EXPECT_FALSE(OpenGLFeatureFlags::hasExtension(list, ""));
  EXPECT_FALSE(OpenGLFeatureFlags::hasExtension("", "GL_EXT_bgra"));
}

// One display whose renderer reports `version` and `extensions`.
class FeatureFlags : public testing::Test {
 protected:
  void SetUp() override { setOpenGLCapsProvider(&fake_); }
  void TearDown() override { setOpenGLCapsProvider(nullptr); }

  // Replaces the fake's displays with a single one, so every call starts from the same values and
  // differs only in the two texts.
  OpenGLCapsRecord probe(const std::string& version, const std::string& extensions) {
    FakeDisplay d = FakeOpenGLCapsProvider::typicalDisplay(0);
    d.strings[0x1F02] = version;
    d.strings[0x1F03] = extensions;
    fake_.displays = {d};
    OpenGLCapsRecord record;
    // A flag byte the probe failed to write would stay 0xAB and fail the check for 0 or 1 in
    // flagsSet.
    std::memset(&record, 0xAB, sizeof(record));
    uint32_t count = 0;
    CheckOpenGLCaps(1, &record, &count);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(count, 1u);
    return record;
  }
  // Collects the offsets of the flag bytes that are 1, reading the record as raw bytes so that the
  // layout itself is tested and not just the field names.
  static std::set<size_t> flagsSet(const OpenGLCapsRecord& record) {
    std::set<size_t> set;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t b = kFirstFlag; b <= kLastFlag; ++b) {
      EXPECT_LE(bytes[b], 1) << "byte " << b;
      if (bytes[b]) set.insert(b);
    }
    return set;
  }

  FakeOpenGLCapsProvider fake_;
};

TEST_F(FeatureFlags, EachExtensionSetsItsOwnByte) {
  for (size_t i = 0; i < std::size(kFlagExtensions); ++i) {
    // Version 1.1 is used because higher versions set flags of their own, as the next test shows,
    // and would hide which byte came from the extension.
    const auto set = flagsSet(probe("1.1", kFlagExtensions[i]));
    // Imaging turns on a whole family of flags, so only its own byte is checked here; the family
    // is listed in the next test.
    if (std::string(kFlagExtensions[i]) == "GL_ARB_imaging") {
      EXPECT_EQ(set.count(kFirstFlag + i), 1u);
    } else {
      // Comparing the whole set also proves that no other flag byte was turned on.
      EXPECT_EQ(set, std::set<size_t>{kFirstFlag + i}) << kFlagExtensions[i];
    }
  }
}

// A version and extension text with the bytes it must set and the bytes it must leave at 0. Bytes
// in neither set are not checked.
struct FlagCase {
  const char* name;
  const char* version;
  const char* extensions;
  std::set<size_t> set;    // must be 1
  std::set<size_t> clear;  // must be 0
};

TEST_F(FeatureFlags, AlternativesVersionsAndImaging) {
  // The numbers are offsets from the table above: 862 is multitexture, 879 window_pos, 880
  // texture3D. Version "1.1.9" reads as 0x0119, still below 0x0120, so it brings none of what 1.2
  // implies. The alternative spellings set the same byte as the usual name, as
  // GL_EXT_texture_env_add does with 863. In the last row both names are cut short, so neither 895
  // nor 877 may be set.
  const FlagCase cases[] = {
      {"1.4 implies multitexture and window pos", "1.4", "", {862, 879, 880, 866}, {}},
      {"1.3 implies multitexture only", "1.3", "", {862, 861, 880}, {879, 866, 871}},
      {"1.2 implies 3D textures, not multitexture", "1.2", "", {880, 848, 889, 908}, {862, 861}},
      {"1.1.F is not yet 1.2", "1.1.9", "", {}, {880, 848, 862}},
      {"no version text implies nothing", "", "", {}, {880, 862, 879}},
      {"imaging sets the imaging family", "1.1", "GL_ARB_imaging", {860, 883, 884, 885, 903, 904, 905, 906, 907, 933}, {880}},
      {"old packed-pixel name", "1.1", "GL_APPLE_packed_pixel", {848}, {}},
      {"EXT texture_env_add", "1.1", "GL_EXT_texture_env_add", {863}, {}},
      {"ATIX pn_triangles", "1.1", "GL_ATIX_pn_triangles", {913}, {}},
      {"a prefix is not the extension", "1.1", "GL_EXT_texture GL_ARB_shadow_ambien", {}, {895, 877}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto set = flagsSet(probe(c.version, c.extensions));
    for (size_t b : c.set) EXPECT_EQ(set.count(b), 1u) << "byte " << b;
    for (size_t b : c.clear) EXPECT_EQ(set.count(b), 0u) << "byte " << b;
  }
}

// The fake display offers the same rectangle limit of 8192 both times. Only the extension text
// differs, so the 0 in the second record shows that the limit is stored just when the EXT name is
// present; the ARB name doesn't count for this flag.
TEST_F(FeatureFlags, RectangleLimitOnlyWithRectangleTextures) {
  const OpenGLCapsRecord with = probe("2.1", "GL_EXT_texture_rectangle");
  EXPECT_EQ(with.extTextureRectangle, 1);
  EXPECT_EQ(with.maxRectangleTextureSize, 8192);
  const OpenGLCapsRecord without = probe("2.1", "GL_ARB_texture_rectangle");
  EXPECT_EQ(without.extTextureRectangle, 0);
  EXPECT_EQ(without.maxRectangleTextureSize, 0);
}

// Checks that the record's version comes from the same digit rule as versionBCD: the text after
// "2.1" is ignored, and a text that starts with a letter gives 0 despite the 3.2 later on.
TEST_F(FeatureFlags, VersionFieldUsesTheBCDRule) {
  EXPECT_EQ(probe("2.1 Mesa", "").glVersion, 0x0210);
  EXPECT_EQ(probe("OpenGL ES 3.2", "").glVersion, 0);
}

}  // namespace
