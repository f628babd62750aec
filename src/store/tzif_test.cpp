#include "src/store/tzif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "src/store/tz-testing.h"

namespace tamsa {
namespace {

using Tzif = CLibrary;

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

}  // namespace
}  // namespace tamsa
