// Shared set-up of the plug-in tests: a private folder root (CASCOR_FOLDER_ROOT)
// whose user plug-in folder holds a copy of the test plug-in's bundle, made
// before anything looks for plug-ins; and the test plug-in's own record of
// what it saw, read through the functions it exports.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelKRPluginLoader.h"

namespace plugintest {

inline const char* const kIdentifier = "com.cascor.test.tint";
inline const char* const kName = "Test Tint";

inline std::filesystem::path& folderRoot() {
  static std::filesystem::path root;
  return root;
}

// <root>/user/Cascor/Kiron Plugins: the first plug-in folder.
inline std::filesystem::path userPluginFolder() { return folderRoot() / "user" / "Cascor" / "Kiron Plugins"; }
// <root>/local/Plug-Ins/Kiron: a plug-in folder the tests write bad bundles into.
inline std::filesystem::path scratchPluginFolder() { return folderRoot() / "local" / "Plug-Ins" / "Kiron"; }

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/cascor-plugins-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    folderRoot() = pattern;
    ::setenv("CASCOR_FOLDER_ROOT", pattern, 1);
    std::filesystem::create_directories(userPluginFolder());
    std::filesystem::create_directories(scratchPluginFolder());
    std::filesystem::copy(CASCOR_TEST_PLUGIN_BUNDLE, userPluginFolder() / "TestPlugin.plugin",
                          std::filesystem::copy_options::recursive);
    CascorRegisterNodeClasses();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folderRoot(), ec);
  }
};

// The functions the test plug-in exports about itself.
struct Probe {
  double (*number)(const char*) = nullptr;
  const char* (*text)(const char*) = nullptr;
  int (*calls)(const char*) = nullptr;
  void (*reset)() = nullptr;
};

inline const Probe& probe() {
  static const Probe p = [] {
    Probe q;
    FluxelKRPluginLoader::loadPluginsFromKnownFoldersOnce();
    const std::string so = (userPluginFolder() / "TestPlugin.plugin" / "TestPlugin.so").string();
    void* handle = ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);  // the copy the loader loaded
    if (!handle) return q;
    q.number = reinterpret_cast<double (*)(const char*)>(::dlsym(handle, "TestPluginNumber"));
    q.text = reinterpret_cast<const char* (*)(const char*)>(::dlsym(handle, "TestPluginText"));
    q.calls = reinterpret_cast<int (*)(const char*)>(::dlsym(handle, "TestPluginCallCount"));
    q.reset = reinterpret_cast<void (*)()>(::dlsym(handle, "TestPluginReset"));
    return q;
  }();
  return p;
}

inline orvkit::OVKironFilterPlugin* testPlugin() {
  return FluxelKRPluginLoader::pluginWithPackageIdentifier(kIdentifier).get();
}

}  // namespace plugintest
