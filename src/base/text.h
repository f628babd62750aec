// The text services: texts are UTF-8 byte strings throughout.
#ifndef TAMSA_BASE_TEXT_H_
#define TAMSA_BASE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tamsa {

// A text written front to back, as the document is. Its appends are inline,
// where a string's are calls into the library: that is most of the cost of
// writing short pieces. It grows by realloc, which moves a large block's
// pages rather than copying them, so growing never holds the text twice.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void clear() { size_ = 0; }
  // Drops what follows the first `size` bytes.
  void truncate(size_t size) {
    if (size < size_) size_ = size;
  }

  // `count` more bytes at the end, for the caller to write.
  char* extend(size_t count) {
    if (count > capacity_ - size_) grow_to(size_ + count);
    char* at = data_.get() + size_;
    size_ += count;
    return at;
  }
  TextBuffer& operator+=(std::string_view text) {
    if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
    return *this;
  }
  TextBuffer& operator+=(char c) {
    *extend(1) = c;
    return *this;
  }

  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow_to(size_t bytes);

  struct Free {
    void operator()(char* data) const { std::free(data); }
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Every occurrence of `target` in `text` replaced by `replacement`, matched
// byte for byte (so code point for code point in UTF-8), left to right; the
// inserted text is not searched again.
std::string replacing_occurrences(std::string_view text, std::string_view target,
                                  std::string_view replacement);

// The decimal text of a whole number: digits, "-" in front when negative.
std::string decimal_text(std::int64_t value);

// What every backend does to a text that comes from a calendar, so that the
// document is always valid UTF-8: each invalid sequence becomes U+FFFD.
std::string normalized_text(std::string_view raw);

}  // namespace tamsa

#endif  // TAMSA_BASE_TEXT_H_
