// Filter plug-ins: bundle installation with dlopen and operation calls.
#include "platform/orvkit/OVKironFilterPlugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/orvkit/OVPluginBundle.h"

using foundation::Error;
using foundation::Ref;

namespace orvkit {

namespace {

// A static inside the function is built on first use, and the language makes that step
// thread-safe.
std::mutex& foldersLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& searchFolders() {
  // Never deleted, so the list outlives static destruction at exit. Hold foldersLock() while using
  // the reference.
  static auto* folders = new std::vector<std::string>();
  return *folders;
}

// Absolute and lexically normal, without a trailing separator: "a/./b/../c/" -> "/cwd/a/c".
std::filesystem::path normalized(const std::string& path) {
  // The error code form does not throw. If the absolute path cannot be found, the path is
  // normalized as given.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return p;
}

bool fail(Ref<Error>* outError, int64_t code, const std::string& message) {
  foundation::setError(outError, Error::create(OVPluginBundle::kErrorDomain, code, message));
  return false;
}

}  // namespace

OVKironFilterPlugin::OVKironFilterPlugin(const OVPluginBundle& bundle, void* library, OVKironFilterPluginEntryPoint entry)
    : OVPlugin(bundle.packageIdentifier(), bundle.pluginName()),
      bundlePath_(normalized(bundle.bundlePath()).string()),
      library_(library),
      entry_(entry) {}

void OVKironFilterPlugin::setPluginSearchFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> hold(foldersLock());
  searchFolders() = std::move(folders);
}

std::vector<std::string> OVKironFilterPlugin::pluginSearchFolders() {
  std::lock_guard<std::mutex> hold(foldersLock());
  // Returns a copy made under the lock, so callers can loop over it while another thread sets new
  // folders.
  return searchFolders();
}

bool OVKironFilterPlugin::isInsideSearchFolder(const std::string& bundlePath) {
  // By the path's text the bundle sits directly in a search folder, and by
  // where it really leads (a bundle that is a link, or sits behind one) it
  // lies inside that folder's real path. (A bundle that does not exist is
  // left to the bundle reader, which refuses it.)
  const std::filesystem::path parent = normalized(bundlePath).parent_path();
  const std::optional<std::string> realBundle = OVPluginBundle::realPath(bundlePath);
  for (const std::string& folder : pluginSearchFolders()) {
    // Only a direct child matches: with the folder "/p", "/p/a" passes this test and "/p/sub/a"
    // does not. Empty entries are passed over.
    if (folder.empty() || normalized(folder) != parent) continue;
    if (!realBundle) return true;
    const std::optional<std::string> realFolder = OVPluginBundle::realPath(folder);
    // A mismatch does not end the search, since a later folder entry may still fit.
    if (realFolder && OVPluginBundle::isInsideFolder(*realBundle, *realFolder)) return true;
  }
  return false;
}

bool OVKironFilterPlugin::installPluginsFromURLNewPackageIdentifiers(const std::string& bundlePath,
                                                                    std::vector<std::string>* newIdentifiers,
                                                                    Ref<Error>* outError) {
  // Cleared at the start, so after a failure, or a repeated install that answers true, the list is
  // empty.
  if (newIdentifiers) newIdentifiers->clear();
  // The location and then the bundle's contents are checked before dlopen, because loading a
  // library already runs its initialisers.
  if (!isInsideSearchFolder(bundlePath))
    return fail(outError, OVPluginBundle::kErrorOutsidePluginFolders,
                "plug-in bundle is not inside a plug-in folder: " + bundlePath);
  std::optional<OVPluginBundle> bundle = OVPluginBundle::readBundleAtPath(bundlePath, outError);
  if (!bundle) return false;

  const std::string normalPath = normalized(bundlePath).string();
  if (Ref<OVPlugin> installed = pluginWithPackageIdentifier(bundle->packageIdentifier())) {
    auto* filter = dynamic_cast<OVKironFilterPlugin*>(installed.get());
    // Installing the same bundle again succeeds without loading it again. The same identifier from
    // another path, or held by a plug-in of another kind, is an error.
    if (filter && filter->bundlePath() == normalPath) return true;  // installed before
    return fail(outError, OVPluginBundle::kErrorDuplicateIdentifier,
                "a plug-in with the package identifier '" + bundle->packageIdentifier() + "' is installed already");
  }

  // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of a
  // later call. RTLD_LOCAL keeps the library's symbols from being used to resolve those of
  // libraries loaded later.
  void* library = ::dlopen(bundle->executablePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Read right after the failure, as another dl call could replace the message. It may be null,
    // and a std::string must not be built from null.
    const char* reason = ::dlerror();
    return fail(outError, OVPluginBundle::kErrorLoadFailed,
                "plug-in shared object does not load: " + std::string(reason ? reason : bundle->executablePath()));
  }
  auto entry = reinterpret_cast<OVKironFilterPluginEntryPoint>(::dlsym(library, kOVKironFilterPluginEntryPointName));
  if (!entry) {
    ::dlclose(library);
    return fail(outError, OVPluginBundle::kErrorNoEntryPoint,
                std::string("plug-in shared object has no entry point ") + kOVKironFilterPluginEntryPointName + ": " +
                    bundle->executablePath());
  }
  auto plugin = foundation::make<OVKironFilterPlugin>(*bundle, library, entry);
  // The lookup above and this registration are separate steps, so registration can still be
  // refused and its result decides.
  if (!registerInstalledPlugin(plugin)) {
    // Another thread installed this identifier meanwhile; the library stays
    // loaded (dlopen counted it), as installed plug-ins do.
    Ref<OVPlugin> installed = pluginWithPackageIdentifier(bundle->packageIdentifier());
    auto* filter = dynamic_cast<OVKironFilterPlugin*>(installed.get());
    if (filter && filter->bundlePath() == normalPath) return true;
    return fail(outError, OVPluginBundle::kErrorDuplicateIdentifier,
                "a plug-in with the package identifier '" + bundle->packageIdentifier() + "' is installed already");
  }
  // Reached only when this call registered the plug-in.
  if (newIdentifiers) newIdentifiers->push_back(bundle->packageIdentifier());
  return true;
}

// Calls the plug-in's entry point with the contexts unchanged and reads any nonzero result as
// success.
bool OVKironFilterPlugin::performPluginSelectorInCtxOutCtxErrorPtr(const char* selector, void* inCtx, void* outCtx,
                                                                   KRError* error) const {
  if (!selector || !entry_) {
    KRErrorSet(error, kKRError_InvalidArgument, "performPluginSelector", "no operation or no entry point");
    return false;
  }
  if (error) return entry_(selector, inCtx, outCtx, error) != 0;
  // The caller wants no error details, but the entry point still gets a real KRError to write to.
  // It is cleared before it goes out of scope, and only the result is passed on.
  KRError own{};
  const bool ok = entry_(selector, inCtx, outCtx, &own) != 0;
  KRErrorClear(&own);
  return ok;
}

}  // namespace orvkit
