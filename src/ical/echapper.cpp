#include "src/ical/echapper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tamsa {

namespace {

// Sixteen bytes at a time, with the compiler's portable vector types.
using Bytes = unsigned char __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "byte order of the masks below");

// For each of the sixteen bytes at `at` that is one of the four to escape,
// a byte 0xFF in the two halves of the mask, first byte lowest.
std::array<std::uint64_t, 2> specials(const char* at) {
  Bytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const auto found = (bytes == '\\') | (bytes == ';') | (bytes == ',') | (bytes == '\n');
  std::array<std::uint64_t, 2> halves;
  std::memcpy(halves.data(), &found, sizeof halves);
  return halves;
}

// Calls `visit` with the position of each of the four in the text, in order.
template <typename Visit>
void for_each_special(std::string_view text, Visit visit) {
  const auto visit_block = [&](const char* block, size_t offset) {
    const std::array<std::uint64_t, 2> found = specials(block);
    for (size_t half = 0; half < 2; ++half) {
      for (std::uint64_t mask = found[half]; mask != 0;) {
        const int bit = std::countr_zero(mask);  // the low bit of a 0xFF byte
        visit(offset + 8 * half + static_cast<size_t>(bit / 8));
        mask &= ~(std::uint64_t{0xFF} << bit);
      }
    }
  };
  size_t i = 0;
  for (; i + sizeof(Bytes) <= text.size(); i += sizeof(Bytes)) visit_block(text.data() + i, i);
  if (i < text.size()) {
    // The last bytes, padded with NULs, which are never escaped.
    char tail[sizeof(Bytes)] = {};
    std::memcpy(tail, text.data() + i, text.size() - i);
    visit_block(tail, i);
  }
}

}  // namespace

void echapper(std::string_view text, TextBuffer& out) {
  // One pass gives what the four give in order: no pass looks for what a
  // later one inserts, and only backslashes already in the text double.
  // Matching is by code point (bytes of UTF-8): a line feed after a carriage
  // return is escaped too, so no value can ever break its line.
  const char* rest = text.data();
  for_each_special(text, [&](size_t i) {
    const char* at = text.data() + i;
    const char escaped[2] = {'\\', *at == '\n' ? 'n' : *at};
    out += std::string_view(rest, static_cast<size_t>(at - rest));
    out += std::string_view(escaped, 2);
    rest = at + 1;
  });
  out += std::string_view(rest, static_cast<size_t>(text.data() + text.size() - rest));
}

std::string echapper(std::string_view text) {
  TextBuffer out;
  echapper(text, out);
  return std::string(out.view());
}

}  // namespace tamsa
