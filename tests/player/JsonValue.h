#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace player::testing {

// A strict little JSON reader for checking the player's report: RFC 8259 syntax, nothing more
// lenient (no trailing commas, no bare control characters in strings, one value per text).
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The whole of `json` as one value; unset, with where it went wrong in `error`, when invalid.
  static std::optional<JsonValue> Parse(const std::string& json, std::string& error);

  bool Has(const std::string& key) const { return members.count(key) != 0; }
  const JsonValue& operator[](const std::string& key) const { return members.at(key); }
};

}  // namespace player::testing
