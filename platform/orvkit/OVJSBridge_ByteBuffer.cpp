/*
 * Lets a script read a block of native bytes by length, by position or as text. Property reads and
 * calls arrive by name, and a name or argument that does not fit answers nullopt, which the script
 * sees as undefined. Text is decoded anew at each read, so a script that loops over it should keep
 * the result.
 */
#include "platform/orvkit/OVJSBridge_ByteBuffer.h"

#include "platform/foundation/TextEncoding.h"

namespace orvkit {

OVJSBridge_ByteBuffer::OVJSBridge_ByteBuffer(foundation::Data data, duk_context* context, foundation::Object* owner)
    : OVJSBridgeObject(context, owner), data_(std::move(data)) {}

orvscript::OVJSBridgeClass OVJSBridge_ByteBuffer::bridgeClass() { return {"ByteBuffer", nullptr, {}}; }

std::string OVJSBridge_ByteBuffer::textFromBytes(const foundation::Data& bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = bytes[i];
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length > 0 && i + length <= bytes.size()) {
      std::string_view piece(reinterpret_cast<const char*>(bytes.data() + i), length);
      if (foundation::TextEncoding::isValidUTF8(piece)) {
        out.append(piece);
        i += length;
        continue;
      }
    }
    // Only one byte is skipped, so decoding resumes at the next possible lead. For 41 E2 82, "A"
    // is copied, E2 needs three bytes but two remain, and 82 cannot lead: the result is "A" and
    // two U+FFFD.
    out += "\xEF\xBF\xBD";
    ++i;
  }
  return out;
}

orvscript::OVJSResult OVJSBridge_ByteBuffer::propertyValue(const std::string& name) {
  if (name == "length") return foundation::Value(double(data_.size()));
  if (name == "text") return foundation::Value(textFromBytes(data_));
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_ByteBuffer::callFunction(const std::string& name, const foundation::Array& arguments) {
  long index = 0;
  if (name != "byteAt" || arguments.empty() || !parseLongFromArg(arguments[0], &index)) return std::nullopt;
  if (index < 0 || static_cast<size_t>(index) >= data_.size()) return std::nullopt;
  return foundation::Value(double(data_[static_cast<size_t>(index)]));
}

}  // namespace orvkit
