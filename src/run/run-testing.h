// Test support: the whole run over a memory store, and what it wrote.
#ifndef TAMSA_RUN_RUN_TESTING_H_
#define TAMSA_RUN_RUN_TESTING_H_

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "src/run/run.h"
#include "src/store/store-memory.h"

namespace tamsa {

struct Exported {
  int status;
  std::string output;  // every byte written
};

// Runs the export over a store made from `script`. `store`, when given, is
// pointed at that store (it lives on as the run's `magasin`); `output`, when
// given, replaces the temporary file the document is read back from.
inline Exported run_over(MemoryStore::Script script, MemoryStore** store = nullptr,
                         int output = -1) {
  std::FILE* file = std::tmpfile();
  const int status = run(
      [&] {
        auto made = std::make_unique<MemoryStore>(std::move(script));
        if (store) *store = made.get();
        return made;
      },
      output >= 0 ? output : fileno(file));
  std::string bytes;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return {status, std::move(bytes)};
}

}  // namespace tamsa

#endif  // TAMSA_RUN_RUN_TESTING_H_
