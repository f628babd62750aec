#include "src/ical/echapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "src/base/text.h"

namespace tamsa {
namespace {

TEST(Echapper, EscapesTheFourCharactersAndNothingElse) {
  const auto repeated = [](const char* piece) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += piece;
    return text;
  };
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Salle B: \"rdv\"\t17h", "Salle B: \"rdv\"\t17h"},
      {"Budget; vote, suite", "Budget\\; vote\\, suite"},
      {"a\\,b", "a\\\\\\,b"},
      {"\\;", "\\\\\\;"},
      {"un\ndeux", "un\\ndeux"},
      {"fin\n", "fin\\n"},
      {"a\n\nb", "a\\n\\nb"},
      {"a\rb", "a\rb"},
      // CR LF is two code points: the LF is escaped and the CR stays.
      {"a\r\nb", "a\r\\nb"},
      // A combining acute accent does not hide the semicolon before it.
      {"a;\xCC\x81", "a\\;\xCC\x81"},
      // The Greek question mark only looks like a semicolon.
      {"pourquoi\xCD\xBE", "pourquoi\xCD\xBE"},
      {"\xC3\xA9t\xC3\xA9, \xF0\x9F\x8E\x89", "\xC3\xA9t\xC3\xA9\\, \xF0\x9F\x8E\x89"},
      {repeated("mot; "), repeated("mot\\; ")},
  };
  for (const auto& c : cases) {
    const std::string& in = c.in;
    const std::string out = echapper(in);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(in);
    // One character more for each of the four, and no line break left.
    const auto escaped = std::count_if(in.begin(), in.end(), [](char c) {
      return c == '\\' || c == ';' || c == ',' || c == '\n';
    });
    EXPECT_EQ(out.size(), in.size() + static_cast<size_t>(escaped)) << ::testing::PrintToString(in);
    EXPECT_EQ(out.find('\n'), std::string::npos) << ::testing::PrintToString(in);
  }
}

// The one pass must write what the four replace-all passes write in order.
TEST(Echapper, MatchesTheFourPassesInOrder) {
  const std::string_view alphabet[] = {"\\", ";", ",",        "\n",      "\r",
                                       "n",  "a", "\xC3\xA9", "\xCC\x81"};
  std::mt19937 random(5545);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 12); n > 0; --n)
      text += alphabet[random() % std::size(alphabet)];
    std::string passes = replacing_occurrences(text, "\\", "\\\\");
    passes = replacing_occurrences(passes, ";", "\\;");
    passes = replacing_occurrences(passes, ",", "\\,");
    passes = replacing_occurrences(passes, "\n", "\\n");
    TextBuffer appended;
    appended += "UID:";
    echapper(text, appended);
    ASSERT_EQ(appended.view(), "UID:" + passes) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace tamsa
