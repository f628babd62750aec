#include "src/base/text.h"

#include <algorithm>
#include <new>

namespace tamsa {

std::string replacing_occurrences(std::string_view text, std::string_view target,
                                  std::string_view replacement) {
  if (target.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(target); at != std::string_view::npos; at = text.find(target, from)) {
    result.append(text, from, at - from);
    result.append(replacement);
    from = at + target.size();
  }
  result.append(text, from);
  return result;
}

void TextBuffer::grow_to(size_t bytes) {
  const size_t capacity = std::max(bytes, 2 * capacity_);
  // Left uninitialised on purpose: a page is only touched once written.
  char* data = static_cast<char*>(std::realloc(data_.get(), capacity));
  if (!data) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(data);
  capacity_ = capacity;
}

std::string decimal_text(std::int64_t value) { return std::to_string(value); }

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string normalized_text(std::string_view raw) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    if (lead < 0x80) {
      // A NUL ends a value for many readers; it carries nothing anyway.
      if (lead != 0) text += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Each lead byte allows a narrower range for the byte after it, which
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // clang-format off
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    // clang-format on
    // An ill-formed sequence is replaced as a whole up to the byte that
    // breaks it, which then starts afresh.
    size_t end = i + 1;
    if (length > 0 && end < raw.size()) {
      const auto second = static_cast<unsigned char>(raw[end]);
      if (second >= low && second <= high) {
        ++end;
        while (end < i + length && end < raw.size() &&
               continuation(static_cast<unsigned char>(raw[end])))
          ++end;
      }
    }
    if (length > 0 && end == i + length)
      text.append(raw, i, length);
    else
      text += kReplacement;
    i = end;
  }
  return text;
}

}  // namespace tamsa
