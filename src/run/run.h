// The run sequence: access, window, query, document, one write.
#ifndef TAMSA_RUN_RUN_H_
#define TAMSA_RUN_RUN_H_

#include <functional>
#include <memory>

#include "src/store/store.h"

namespace tamsa {

// The exit statuses; only a refusal is the store's answer, the rest are faults.
enum ExitStatus : int {
  kExported = 0,         // the whole document was written
  kAccessRefused = 1,    // the store refused access to events
  kStoreUnreadable = 2,  // a calendar could not be opened or read
  kOutputFailed = 3,     // standard output did not take the whole document
  kNoDate = 4,           // the calendar gave no date for the window or an end day
};

// Runs the export once: `new_store` makes the store, the document goes to
// the file descriptor `output`. Writes nothing anywhere unless it returns
// kExported. Returns the exit status.
int run(const std::function<std::unique_ptr<Store>()>& new_store, int output);

// The document's frame: `lignes` starts anew with the three header lines,
// and ends with the footer line.
void open_document();
void close_document();

}  // namespace tamsa

#endif  // TAMSA_RUN_RUN_H_
