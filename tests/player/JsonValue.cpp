/*
 * Reads a JSON text into a tree of JsonValue by recursive descent: the first character of a value
 * picks the method that reads it, and arrays and objects call back into the same choice for what
 * they hold. The methods share one cursor into the text and one error text. A method that succeeds
 * leaves the cursor just past what it read; a failure is passed straight up to Parse, which then
 * drops the partly filled tree.
 */
#include "JsonValue.h"

#include <cstdlib>

namespace player::testing {

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  // For "1 2" the value ends at offset 1, the space is skipped, and offset 2 is not the size 3, so
  // the text is refused.
  bool Document(JsonValue& value) {
    if (!Value(value))
      return false;
    SkipSpace();
    return at_ == text_.size() || Fail("text after the value");
  }
  std::string Error() const { return error_ + " at offset " + std::to_string(at_); }

 private:
  // The first reason is kept. Returning false lets callers fail in one statement, and the cursor
  // stays where reading stopped, which is the offset that Error adds.
  bool Fail(const std::string& why) {
    if (error_.empty())
      error_ = why;
    return false;
  }
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  bool Literal(const char* word) {
    const std::string w(word);
    // compare stops at the end of the text, so a cut-off "tru" is unequal to "true" and is not
    // read past its end.
    if (text_.compare(at_, w.size(), w) != 0)
      return Fail("bad literal");
    at_ += w.size();
    return true;
  }
  bool Value(JsonValue& value) {
    SkipSpace();
    if (at_ >= text_.size())
      return Fail("unexpected end");
    const char c = text_[at_];
    if (c == '{')
      return Object(value);
    if (c == '[')
      return Array(value);
    if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      return String(value.text);
    }
    if (c == 't' || c == 'f') {
      value.kind = JsonValue::Kind::kBool;
      value.boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value.kind = JsonValue::Kind::kNull;
      return Literal("null");
    }
    // Any other first character lands here, so a stray letter is reported as a bad number.
    return Number(value);
  }
  bool Number(JsonValue& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-')
      ++at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
        ++at_;
      return at_ > from;
    };
    // A leading zero stands alone: in "012" the number ends after the 0, and the caller then
    // refuses the 1.
    if (at_ < text_.size() && text_[at_] == '0')
      ++at_;
    else if (!digits())
      return Fail("bad number");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits())
        return Fail("bad fraction");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
        ++at_;
      if (!digits())
        return Fail("bad exponent");
    }
    value.kind = JsonValue::Kind::kNumber;
    // strtod would also take forms such as "inf" or hexadecimal, but it is given only the
    // characters matched above.
    value.number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }
  // Appends to `out` without clearing it, so callers pass a string that is still empty.
  bool String(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"')
        return true;
      // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
      // control characters without the cast.
      if (static_cast<unsigned char>(c) < 0x20)
        return Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash that ends the text leaves the loop and is reported as an unterminated string.
      if (at_ >= text_.size())
        break;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (at_ + 4 > text_.size())
            return Fail("short \\u escape");
          const long code = std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
          if (code >= 0x80)
            return Fail("non-ASCII \\u escape (not needed here)");
          out += static_cast<char>(code);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }
  bool Array(JsonValue& value) {
    value.kind = JsonValue::Kind::kArray;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == ']')
      return ++at_, true;
    while (true) {
      value.items.emplace_back();
      if (!Value(value.items.back()))
        return false;
      SkipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        // The next round demands a value, so "[1,]" fails on the bracket.
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']')
        return ++at_, true;
      return Fail("expected , or ]");
    }
  }
  bool Object(JsonValue& value) {
    value.kind = JsonValue::Kind::kObject;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == '}')
      return ++at_, true;
    while (true) {
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != '"')
        return Fail("expected a key");
      std::string key;
      if (!String(key))
        return false;
      // Checked before members[key] creates the entry; a second value would otherwise be read into
      // the first one and mix with its text or items.
      if (value.members.count(key) != 0)
        return Fail("duplicate key " + key);
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != ':')
        return Fail("expected :");
      ++at_;
      if (!Value(value.members[key]))
        return false;
      SkipSpace();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}')
        return ++at_, true;
      return Fail("expected , or }");
    }
  }

  // Only a reference: the text must outlive the parser.
  const std::string& text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::optional<JsonValue> JsonValue::Parse(const std::string& json, std::string& error) {
  Parser parser(json);
  JsonValue value;
  if (!parser.Document(value)) {
    error = parser.Error();
    return std::nullopt;
  }
  return value;
}

}  // namespace player::testing
