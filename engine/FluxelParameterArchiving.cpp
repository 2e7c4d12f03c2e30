// Archiving of node parameters: the keys a parameter writes into an effect
// document, in order, and their reading with the defaults and conversions of
// older documents.
//
// The owner is not read back: the node sets itself as owner when it reads its
// parameter array. A popup whose archived selection lies outside its items
// reads with the first item selected, so that node code indexing by the
// selection stays in range.
#include "engine/FluxelArchiveValues.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelParameter.h"
#include "platform/foundation/Log.h"

using foundation::Object;
using foundation::Ref;
using foundation::Value;

namespace {

// These strings are the document format: writer and reader share them, so changing one makes the
// value in existing documents unreachable. kAllowsMultilineText is only read here, for documents
// without kTextFlags.
const char* const kName = "FluxelParameter::name";
const char* const kOwner = "FluxelParameter::owner";
const char* const kInput = "FluxelParameter::input";
const char* const kFloatValue = "FluxelParameter::floatValue";
const char* const kMin = "FluxelParameter::min";
const char* const kMax = "FluxelParameter::max";
const char* const kOutToFrag = "FluxelParameter::outToFrag";
const char* const kEnumItems = "FluxelParameter::enumItems";
const char* const kSelEnumItem = "FluxelParameter::selEnumItem";
const char* const kText = "FluxelParameter::text";
const char* const kTextFlags = "FluxelParameter::textFlags";
const char* const kAllowsMultilineText = "FluxelParameter::allowsMultilineText";
const char* const kFileTypes = "FluxelParameter::fileTypes";
const char* const kRed = "FluxelParameter::rgba::r";
const char* const kGreen = "FluxelParameter::rgba::g";
const char* const kBlue = "FluxelParameter::rgba::b";
const char* const kAlpha = "FluxelParameter::rgba::a";
const char* const kSelectedHostValueName = "FluxelParameter::selectedHostValueName";
const char* const kParamType = "FluxelParameter::paramType";
const char* const kRequiredHostProps = "FluxelParameter::requiredHostProps";

// An unset text is written as an empty Value instead of an empty string, which lets the Text case
// of initWithCoder leave str_ unset when the decoded value holds no string.
Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

}  // namespace

// Writes the fields common to all types, then those of the current type, then the type itself. The
// reader needs the type before the type's own fields; that works although it is written after
// them, because values are found by key.
void FluxelParameter::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  coder.encodeObject(Value(name_), kName);
  coder.encodeConditionalObject(owner_, kOwner);
  coder.encodeObject(input_ ? Value(foundation::Ref<Object>(input_)) : Value(), kInput);
  coder.encodeFloat(floatValue_, kFloatValue);
  coder.encodeFloat(min_, kMin);
  coder.encodeFloat(max_, kMax);
  coder.encodeBool(outToFrag_, kOutToFrag);
  switch (paramType_) {
    case kFluxelParameterType_Enum:
      coder.encodeObject(Value(FluxelArchiveValues::arrayOfStrings(enumItems_)), kEnumItems);
      // The selection is 64 bits wide in memory but 32 in the document.
      coder.encodeInt32(int32_t(selEnumItem_), kSelEnumItem);
      break;
    case kFluxelParameterType_Text:
      coder.encodeObject(optionalText(str_), kText);
      // Only the low 32 flag bits are archived. With bit 31 set the stored number is negative,
      // which the reader undoes by its cast through uint32_t.
      coder.encodeInt32(int32_t(textFlags_), kTextFlags);
      break;
    case kFluxelParameterType_FileSelector:
      coder.encodeObject(Value(FluxelArchiveValues::arrayOfStrings(acceptedFileTypes_)), kFileTypes);
      break;
    case kFluxelParameterType_RGBA:
      coder.encodeFloat(float(rgba_.r), kRed);
      coder.encodeFloat(float(rgba_.g), kGreen);
      coder.encodeFloat(float(rgba_.b), kBlue);
      coder.encodeFloat(float(rgba_.a), kAlpha);
      break;
    case kFluxelParameterType_NamedHostValue:
      coder.encodeObject(optionalText(str_), kSelectedHostValueName);
      break;
    default: break;
  }
  coder.encodeInt32(paramType_, kParamType);
  // An empty set is written as an empty Value; otherwise the keys go out as an array labelled as a
  // set, in the sorted order of std::set, so equal sets write equal arrays.
  coder.encodeObject(
      reqHostProps_.empty() ? Value() : Value(FluxelArchiveValues::arrayOfStrings(reqHostProps_)),
      kRequiredHostProps, reqHostProps_.empty() ? foundation::ArchiveClass::Automatic : foundation::ArchiveClass::Set);
}

// Reads the common fields first, since a document without a type needs nothing more, then settles
// the type, and only then reads what that type stores. Fields of other types keep the values they
// had before the call.
void FluxelParameter::initWithCoder(foundation::KeyedUnarchiver& coder) {
  name_ = coder.decodeStringForKey(kName);
  // Goes through setInput so that this parameter becomes the input's owner. When the document has
  // no input, the present one is left alone.
  if (foundation::Ref<FluxelInput> input = coder.decodeObjectOfClassForKey<FluxelInput>(kInput)) setInput(std::move(input));
  floatValue_ = coder.decodeFloatForKey(kFloatValue);
  min_ = coder.decodeFloatForKey(kMin);
  max_ = coder.decodeFloatForKey(kMax);
  outToFrag_ = coder.decodeBoolForKey(kOutToFrag);
  std::vector<std::string> props = FluxelArchiveValues::decodeStrings(coder, kRequiredHostProps);
  reqHostProps_ = std::set<std::string>(props.begin(), props.end());

  // Without an archived type the parameter is a float, whose value and range have been read above.
  if (!coder.containsValueForKey(kParamType)) {
    paramType_ = kFluxelParameterType_Float;
    return;
  }
  paramType_ = coder.decodeInt32ForKey(kParamType);
  // Older documents: file selectors without file types and text parameters
  // without text were custom views.
  if ((paramType_ == kFluxelParameterType_FileSelector && !coder.containsValueForKey(kFileTypes)) ||
      (paramType_ == kFluxelParameterType_Text && !coder.containsValueForKey(kText)))
    paramType_ = kFluxelParameterType_Custom;

  switch (paramType_) {
    case kFluxelParameterType_Enum: {
      enumItems_ = FluxelArchiveValues::decodeStrings(coder, kEnumItems);
      selEnumItem_ = coder.decodeInt32ForKey(kSelEnumItem);
      // Index 3 of 3 items is out of range and becomes 0, as does any negative index. Index 0
      // passes unlogged even when the item list is empty.
      if (selEnumItem_ != 0 && (selEnumItem_ < 0 || selEnumItem_ >= int64_t(enumItems_.size()))) {
        foundation::logMessage("** Cascor unarchive: param '%s' selects item %lld of %zu; reading it as item 0",
                               name_.c_str(), static_cast<long long>(selEnumItem_), enumItems_.size());
        selEnumItem_ = 0;
      }
      break;
    }
    case kFluxelParameterType_FileSelector:
      acceptedFileTypes_ = FluxelArchiveValues::decodeStrings(coder, kFileTypes);
      break;
    case kFluxelParameterType_Text: {
      Value text = coder.decodeObjectForKey(kText);
      if (const std::string* s = text.asString()) str_ = *s;
      if (coder.containsValueForKey(kTextFlags)) {
        // The cast through uint32_t prevents sign extension: flags 0x80000000 are stored as
        // -2147483648 and come back as 0x80000000, not 0xFFFFFFFF80000000.
        textFlags_ = uint64_t(uint32_t(coder.decodeInt32ForKey(kTextFlags)));
      } else {
        // Documents without the flags word carry the multiline choice as a separate boolean.
        setAllowsMultilineText(coder.decodeBoolForKey(kAllowsMultilineText));
      }
      break;
    }
    case kFluxelParameterType_RGBA:
      rgba_ = {coder.decodeFloatForKey(kRed), coder.decodeFloatForKey(kGreen), coder.decodeFloatForKey(kBlue),
               coder.decodeFloatForKey(kAlpha)};
      break;
    case kFluxelParameterType_NamedHostValue: str_ = coder.decodeStringForKey(kSelectedHostValueName); break;
    default: break;
  }
}
