// RenderOptions: the command line of cascor-render, parsed and checked.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cascor/KRTypes.h>

struct RenderOptions {
  std::string effectPath;               // .cascor document, .json or .plist description
  std::vector<std::string> inputPaths;  // PNG images, source clip first (at most 8)
  std::optional<std::string> outputPath;
  std::optional<std::string> savePath;  // write the effect as a .cascor document
  int width = 0, height = 0;            // 0: from the first input, else 640 x 480
  int bitsPerChannel = 8;
  int pngCompression = -1;              // zlib level 0-9; -1: the library's (fast) default
  std::vector<double> sliders;          // Slider 1.. (unset entries 0)
  std::vector<KRRGBA> colors;           // Color Picker 1.. (unset entries 0)
  // Files loaded into nodes after the effect is read: node name, path.
  std::vector<std::pair<std::string, std::string>> loadFiles;
  bool printProgram = false;
  bool printProperties = false;
  bool help = false;

  // Parses argv; on a bad command line answers none and sets `error`.
  static std::optional<RenderOptions> parse(int argc, char** argv, std::string& error);
  static const char* usage();
};
