// What the engine asks of buffered image nodes beyond the node base class:
// optional operations, each a small interface that the engine probes with
// dynamic_cast before use. The buffered-node family implements them.
#pragma once

#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class FluxelParameter;
struct _KRTexture;  // a texture of the imaging framework (KRTextureRef)

// File-selector parameters: only nodes that make them implement this. The
// parameter asks its owner without any other fallback.
class FluxelFileSelectorHandler {
 public:
  virtual ~FluxelFileSelectorHandler() = default;
  // Reads the file into the node's own data; answers whether it did, with the
  // read or parse error through `outError` (may be null). Failures are also
  // the node's to log.
  virtual bool fileSelectorParameterShouldLoadFileFromPath(FluxelParameter* param, const std::string& path,
                                                           foundation::Ref<foundation::Error>* outError) = 0;
  // "path", "pathDisplayString" and "descriptionString", each a string.
  virtual foundation::Dictionary descriptionForFileSelectorParameter(FluxelParameter* param) = 0;
};

// Custom parameters: the owner node resets its own data.
class FluxelCustomParameterResetter {
 public:
  virtual ~FluxelCustomParameterResetter() = default;
  virtual void resetCustomParameterToDefault(FluxelParameter* param) = 0;
};

// Nodes that hand over a finished texture instead of rendering a pass
// (canProvideKRTexture answers YES). The engine neither retains nor releases
// the texture; none means no texture this time.
class FluxelKRTextureProvider {
 public:
  virtual ~FluxelKRTextureProvider() = default;
  virtual _KRTexture* krTextureWithRenderInfo(const foundation::Dictionary& renderInfo) = 0;
};

// Pass-result nodes evaluated on the CPU: a constant colour instead of a texture.
class FluxelClosureValueSource {
 public:
  virtual ~FluxelClosureValueSource() = default;
  virtual bool isClosure() const = 0;
  virtual foundation::Array vectorValue() const = 0;  // four numbers (r, g, b, a)
};
