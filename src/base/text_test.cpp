/*
 * Checks the text functions against tables of inputs and expected bytes, and TextBuffer against a
 * std::string built from the same pieces. Table rows use EXPECT_EQ, so a failing row does not stop
 * the ones after it.
 */
#include "src/base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tamsa {
namespace {

// An empty target must give the text back unchanged: searching for it would match at the same
// position forever.
TEST(ReplacingOccurrences, ReplacesEveryOccurrenceOnce) {
  struct {
    std::string_view text, target, replacement, expected;
  } const cases[] = {
      {"", ";", "\\;", ""},
      {"abc", ";", "\\;", "abc"},
      {";a;;b;", ";", "\\;", "\\;a\\;\\;b\\;"},
      {"aaa", "a", "aa", "aaaaaa"},  // what is inserted is not searched again
      {"a\r\nb", "\n", "\\n", "a\r\\nb"},
      {"abc", "", "x", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replacing_occurrences(c.text, c.target, c.replacement), c.expected) << c.text;
}

TEST(DecimalText, PlainDigitsWithMinusWhenNegative) {
  struct {
    std::int64_t value;
    std::string_view expected;
  } const cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_text(c.value), c.expected) << c.value;
}

// The expected text with each '?' read as U+FFFD, the replacement character.
std::string with_replacements(std::string_view pattern) {
  // An expected text cannot hold a real question mark, as each one becomes three bytes here.
  std::string text;
  for (char c : pattern)
    text += c == '?' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
  return text;
}

// The number of marks matters. ED takes only 80 to 9F next, so in ED A0 80 each byte is replaced
// alone, while F0 9D 84 is well-formed up to its end and gives one mark.
TEST(NormalizedText, RepairsInvalidUtf8AndDropsNul) {
  struct {
    std::string_view raw;
    std::string_view expected;  // '?' stands for U+FFFD
  } const cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9D\x84\x9E", "\xC3\xA9t\xC3\xA9 \xF0\x9D\x84\x9E"},  // été 𝄞
      {std::string_view("a\0b", 3), "ab"},
      {"\x80", "?"},  // lone continuation
      {"\xFF"
       "a",
       "?a"},                        // never a lead byte
      {"\xC0\x80", "??"},            // overlong NUL
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
      {"\xE2\x82"
       "A",
       "?A"},               // cut short, then ASCII
      {"x\xE2\x82", "x?"},  // cut short at the end
      {"\xF0\x9D\x84", "?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalized_text(c.raw), with_replacements(c.expected))
        << testing::PrintToString(c.raw);
}

}  // namespace
}  // namespace tamsa

namespace tamsa {
namespace {

TEST(TextBuffer, KeepsEverythingAcrossGrowth) {
  TextBuffer buffer;
  std::string expected;
  // Piece 0 takes 5001 bytes, which becomes the capacity; its newline needs 5002 and doubles that
  // to 10002.
  for (int i = 0; expected.size() < (3 << 20); ++i) {
    const std::string piece = std::to_string(i) + (i % 7 == 0 ? std::string(5000, 'x') : ";");
    buffer += piece;
    buffer += '\n';
    expected += piece + '\n';
  }
  EXPECT_EQ(buffer.view(), expected);
  buffer.truncate(10);
  EXPECT_EQ(buffer.view(), expected.substr(0, 10));
  // Only the size is reset, so the next append overwrites old bytes in the same block.
  buffer.clear();
  buffer += "again";
  EXPECT_EQ(buffer.view(), "again");
}

}  // namespace
}  // namespace tamsa
