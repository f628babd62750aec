// The document's line list, kept as the text it joins into.
#ifndef TAMSA_RUN_LINE_LIST_H_
#define TAMSA_RUN_LINE_LIST_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "src/base/text.h"

namespace tamsa {

// Each line is written once, where it stays: joining is free and the
// document is never copied. The list alone writes the CR LF between a line
// and the next, so no line can be glued to the one before.
class LineList {
 public:
  void clear() {
    text_.clear();
    size_ = 0;
  }

  void push_back(std::string_view line) { next_line(line); }
  // Starts a new line with `opening` and gives the text to finish it in:
  // append to it, never anything holding a LF, until the next line starts.
  TextBuffer& next_line(std::string_view opening) {
    // One append for the separator and the opening: the lines of a block
    // are short, and each append is most of their cost.
    const bool first = size_++ == 0;
    char* at = text_.extend((first ? 0 : 2) + opening.size());
    if (!first) {
      *at++ = '\r';
      *at++ = '\n';
    }
    if (!opening.empty()) std::memcpy(at, opening.data(), opening.size());
    return text_;
  }

  size_t size() const { return size_; }
  // The lines joined with CR LF; nothing before the first or after the last.
  std::string_view text() const { return text_.view(); }
  // The lines as the document's bytes: the last one ends with a bare LF.
  // No line may follow. Lines hold no LF, so a final one is this one's.
  std::string_view document() {
    if (!text_.view().ends_with('\n')) text_ += '\n';
    return text_.view();
  }

 private:
  TextBuffer text_;
  size_t size_ = 0;
};

}  // namespace tamsa

#endif  // TAMSA_RUN_LINE_LIST_H_
