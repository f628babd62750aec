// The document's line list, kept as the text it joins into.
#ifndef TAMSA_RUN_LINE_LIST_H_
#define TAMSA_RUN_LINE_LIST_H_

#include <cstddef>
#include <string_view>

#include "src/store/text.h"

namespace tamsa {

// Each line is written once, where it stays, with CR LF between a line and
// the next: joining is free and the document is never copied.
class LineList {
 public:
  void clear() {
    text_.clear();
    size_ = 0;
  }

  // Starts a new line and gives the text to write it into: append to it,
  // never anything holding a LF, until the next line starts.
  TextBuffer& new_line() {
    if (size_++ > 0) text_ += "\r\n";
    return text_;
  }
  void push_back(std::string_view line) { new_line() += line; }
  // The same for a line that follows another, whose opening comes with the
  // CR LF before it: one append instead of two, for the lines of a block.
  TextBuffer& next_line(std::string_view crlf_and_opening) {
    ++size_;
    return text_ += crlf_and_opening;
  }

  size_t size() const { return size_; }
  // The lines joined with CR LF; nothing before the first or after the last.
  std::string_view text() const { return text_.view(); }

 private:
  TextBuffer text_;
  size_t size_ = 0;
};

}  // namespace tamsa

#endif  // TAMSA_RUN_LINE_LIST_H_
