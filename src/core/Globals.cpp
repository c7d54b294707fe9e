// TGlobals: case-insensitive named values with a hash index over the names.
#include "core/Globals.h"

#include "core/Tools.h"

namespace drak {

// Stores named values of three kinds and converts them to the kind asked for on reading. The
// setters go through Store and the getters through Find, and both look up the upper-cased name in
// FIndex to get a position in FItems. Entries are overwritten in place and never removed, so those
// positions stay valid and follow the order of first writing.
bool TGlobalsItem::AsBoolean() const {
  if (auto b = std::get_if<bool>(&FValue)) return *b;
  if (auto i = std::get_if<std::int32_t>(&FValue)) return *i != 0;
  const auto& s = std::get<std::string>(FValue);
  return !(s.empty() || s == "0" || s == "false" || s == "False" || s == "FALSE");
}

std::int32_t TGlobalsItem::AsInteger() const {
  if (auto b = std::get_if<bool>(&FValue)) return *b ? 1 : 0;
  if (auto i = std::get_if<std::int32_t>(&FValue)) return *i;
  try {
    // std::stol reads a leading number and ignores what follows, so "12abc" gives 12; text without
    // a leading number throws and ends as 0.
    return static_cast<std::int32_t>(std::stol(std::get<std::string>(FValue)));
  } catch (...) {
    return 0;
  }
}

std::string TGlobalsItem::AsString() const {
  if (auto b = std::get_if<bool>(&FValue)) return *b ? "True" : "False";
  if (auto i = std::get_if<std::int32_t>(&FValue)) return std::to_string(*i);
  return std::get<std::string>(FValue);
}

std::string TGlobals::Key(const std::string& Name) { return UpperAscii(Name); }

void TGlobals::Store(const std::string& Name, TGlobalsItem::Value v) {
  auto key = Key(Name);
  if (auto it = FIndex.find(key); it != FIndex.end()) {
    // Only the value changes, possibly to another kind; the entry keeps its place and the spelling
    // of its first write.
    FItems[it->second].item->SetValue(std::move(v));
    return;
  }
  // The size before push_back is the position the new entry is about to get, so the index is
  // filled first.
  FIndex.emplace(std::move(key), FItems.size());
  FItems.push_back({Name, std::make_unique<TGlobalsItem>(std::move(v))});
}

// The pointer refers to the separately allocated item, so it stays valid when FItems grows.
const TGlobalsItem* TGlobals::Find(const std::string& Name) const {
  auto it = FIndex.find(Key(Name));
  return it == FIndex.end() ? nullptr : FItems[it->second].item.get();
}

void TGlobals::SetBooleanItem(const std::string& Name, bool Value) { Store(Name, Value); }
void TGlobals::SetIntegerItem(const std::string& Name, std::int32_t Value) { Store(Name, Value); }
void TGlobals::SetStringItem(const std::string& Name, const std::string& Value) {
  Store(Name, Value);
}

bool TGlobals::GetBooleanItem(const std::string& Name) const {
  auto* item = Find(Name);
  return item ? item->AsBoolean() : true;
}

std::int32_t TGlobals::GetIntegerItem(const std::string& Name) const {
  auto* item = Find(Name);
  return item ? item->AsInteger() : 1;
}

std::string TGlobals::GetStringItem(const std::string& Name) const {
  auto* item = Find(Name);
  return item ? item->AsString() : "1";
}

bool TGlobals::ItemExists(const std::string& Name) const { return Find(Name) != nullptr; }

std::vector<std::string> TGlobals::Names() const {
  std::vector<std::string> names;
  names.reserve(FItems.size());
  for (const auto& e : FItems) names.push_back(e.name);
  return names;
}

}  // namespace drak
