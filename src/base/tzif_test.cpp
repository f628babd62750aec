#include "src/base/tzif.h"

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/tztrans.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/base/tz-testing.h"

namespace tamsa {
namespace {

using Tzif = CLibrary;

std::string big_endian(std::uint64_t value, int width) {
  std::string bytes;
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
    bytes += static_cast<char>(value >> shift & 0xff);
  return bytes;
}

struct TzifType {
  std::int32_t offset;  // seconds east
  bool summer;
};

// A TZif file of version 2: an empty 32-bit part, then these changes, each
// to one of these types, and the rule.
std::string tzif_file(const std::vector<std::int64_t>& times,
                      const std::vector<unsigned char>& kinds, const std::vector<TzifType>& types,
                      const std::string& rule) {
  const auto header = [](std::uint64_t times, std::uint64_t types, std::uint64_t characters) {
    std::string bytes = "TZif2" + std::string(15, '\0') + std::string(12, '\0');
    for (std::uint64_t count : {times, types, characters}) bytes += big_endian(count, 4);
    return bytes;
  };
  std::string file = header(0, 1, 4) + big_endian(0, 4) + std::string(2, '\0') + "UTC" + '\0';
  file += header(times.size(), types.size(), 4);
  for (std::int64_t t : times) file += big_endian(static_cast<std::uint64_t>(t), 8);
  for (unsigned char kind : kinds) file += static_cast<char>(kind);
  for (const TzifType& type : types)
    file += big_endian(static_cast<std::uint32_t>(type.offset), 4) +
            static_cast<char>(type.summer) + '\0';
  return file + "AAA" + '\0' + "\n" + rule + "\n";
}

// Zoneinfo files outside the database are read, table and rule, as the C
// library reads them; a file it cannot read leaves the value to be read as
// a rule.
TEST_F(Tzif, AgreesWithTheCLibraryOnZoneinfoFiles) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tamsa-tzif-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(8536);
  for (const char* name : {"America/New_York", "Europe/Dublin", "Australia/Lord_Howe",
                           "America/Sao_Paulo", "Asia/Tehran", "Pacific/Apia", "Etc/GMT-14"}) {
    std::ifstream in(std::string("/usr/share/zoneinfo/") + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string copy = (folder / "whole").string(), cut = (folder / "cut").string(),
                      bare = (folder / "bare").string();
    std::ofstream(copy, std::ios::binary) << bytes;
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The same without the rule past its table.
    std::ofstream(bare, std::ios::binary)
        << bytes.substr(0, bytes.rfind('\n', bytes.size() - 2)) << "\n\n";
    for (const std::string& tz : {copy, ":" + cut, bare}) {
      agrees(tz, random);
      if (HasFatalFailure()) break;
    }
  }
  // A file with no changes keeps its first type: its rule is never read.
  std::ifstream in("/usr/share/zoneinfo/Etc/UTC", std::ios::binary);
  std::string utc((std::istreambuf_iterator<char>(in)), {});
  const std::string unchanging = (folder / "unchanging").string();
  std::ofstream(unchanging, std::ios::binary)
      << utc.substr(0, utc.rfind("UTC0")) << "AAA1BBB,J1,J365\n";
  agrees(unchanging, random);
  // A count of changes no file holds: nothing is set aside for them.
  const std::string huge = (folder / "huge").string();
  std::ofstream(huge, std::ios::binary) << std::string("TZif") + std::string(28, '\0') +
                                               "\x7f\xff\xff\xff" + std::string(3, '\0') + "\x01" +
                                               std::string(3, '\0') + "\x04";
  agrees(huge, random);
  std::filesystem::remove_all(folder);
}

// A rule without dates takes those of TZDIR's posixrules file, each moved
// by the difference of offsets, which may carry a change past either end of
// time: the C library's sum wraps around, to the other end.
TEST_F(Tzif, MovesThePosixrulesDatesAsTheCLibraryDoesToTheEndsOfTime) {
  constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::vector<std::int64_t> times;
    const char* tz;
  } cases[] = {
      {{kFirst + 1}, "AAA3BBB"},  // 3 hours west of the file's +01: 4 hours back
      {{kLast - 1}, "AAA-5BBB"},  // 4 hours on
  };
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tamsa-posixrules-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const char* tzdir = std::getenv("TZDIR");
  const std::optional<std::string> saved = tzdir ? std::optional<std::string>(tzdir) : std::nullopt;
  setenv("TZDIR", folder.c_str(), 1);
  std::mt19937_64 random(2);
  for (const auto& c : cases) {
    std::ofstream(folder / "posixrules", std::ios::binary)
        << tzif_file(c.times, {0}, {{3600, false}, {7200, true}}, "AAA-1BBB,M3.5.0,M10.5.0/3");
    agrees(c.tz, random);
  }
  if (saved)
    setenv("TZDIR", saved->c_str(), 1);
  else
    unsetenv("TZDIR");
  std::filesystem::remove_all(folder);
}

// A change at the first instant of time changes nothing: the zone's first
// change is the next one.
TEST_F(Tzif, TakesAChangeAtTheFirstInstantForNone) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tamsa-first-" + std::to_string(getpid()));
  std::ofstream(file, std::ios::binary)
      << tzif_file({std::numeric_limits<std::int64_t>::min(), 946684800}, {1, 0},
                   {{3600, false}, {7200, true}}, "AAA-1");
  std::mt19937_64 random(3);
  agrees(file, random);
  const std::unique_ptr<icu::TimeZone> zone = zone_from_tz(file.c_str());
  const auto& basic = dynamic_cast<const icu::BasicTimeZone&>(*zone);
  icu::TimeZoneTransition previous;
  ASSERT_TRUE(basic.getPreviousTransition(1e12, false, previous));
  EXPECT_EQ(previous.getTime(), 946684800e3);
  EXPECT_FALSE(basic.getPreviousTransition(946684800e3, false, previous));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tamsa
