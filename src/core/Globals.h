// TGlobals: the in-memory settings store through which the wizard pages pass values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace drak {

// One stored value: a boolean, a 32-bit integer or a text; the kind is that of the last write.
class TGlobalsItem {
 public:
  using Value = std::variant<bool, std::int32_t, std::string>;
  explicit TGlobalsItem(Value v) : FValue(std::move(v)) {}
  const Value& GetValue() const { return FValue; }
  void SetValue(Value v) { FValue = std::move(v); }
  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::string AsString() const;

 private:
  Value FValue;
};

class TGlobals {
 public:
  TGlobals() = default;
  TGlobals(const TGlobals&) = delete;
  TGlobals& operator=(const TGlobals&) = delete;

  void SetBooleanItem(const std::string& Name, bool Value);
  void SetIntegerItem(const std::string& Name, std::int32_t Value);
  void SetStringItem(const std::string& Name, const std::string& Value);

  // An absent name reads as the integer 1: true, 1 and "1".
  bool GetBooleanItem(const std::string& Name) const;
  std::int32_t GetIntegerItem(const std::string& Name) const;
  std::string GetStringItem(const std::string& Name) const;

  bool ItemExists(const std::string& Name) const;

  // Names in the order of their first write, spelled as first written.
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<TGlobalsItem> item;
  };
  void Store(const std::string& Name, TGlobalsItem::Value v);
  const TGlobalsItem* Find(const std::string& Name) const;
  static std::string Key(const std::string& Name);

  std::vector<Entry> FItems;
  std::unordered_map<std::string, std::size_t> FIndex;  // upper-cased name -> position
};

}  // namespace drak
