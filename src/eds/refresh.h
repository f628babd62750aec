// Bringing a remote calendar's copy up to date before it is read: the
// calendar service keeps a synced copy of each calendar that lives on a
// server, and refreshes it only when asked or on its own timer.
#ifndef TAMSA_EDS_REFRESH_H_
#define TAMSA_EDS_REFRESH_H_

#include <libecal/libecal.h>

#include <memory>
#include <string>

namespace tamsa::eds {

// What a calendar's copy is, once its server was asked for what changed.
enum class Freshness {
  current,       // as the server has it now, or a calendar without a server
  offline_copy,  // the server cannot be reached: the copy of the last sync
  never_synced,  // the server cannot be reached and there is no copy
  refused,       // the server rejects the credentials, or the session has none
  failed,        // the server answered with an error
};

struct Refresh {
  Freshness freshness = Freshness::current;
  std::string reason;  // why, in the service's words, when not current
};

// Listens, from before its calendar is opened, for what the service reports
// about one source: a failure to connect is reported once, as a request for
// credentials that carries the error met, and opening the calendar may
// already meet it.
class RefreshWatch {
 public:
  // `context` is the calling thread's own, in which the calendar's client
  // is made and its signals come.
  RefreshWatch(ESource* source, GMainContext* context);
  ~RefreshWatch();
  RefreshWatch(const RefreshWatch&) = delete;
  RefreshWatch& operator=(const RefreshWatch&) = delete;

  // Asks the service to refresh the calendar, when its backend talks to a
  // server, and runs the context until the service reports that the
  // refresh ended or why it could not be made. Returns at once for a
  // calendar without a server; gives up, as failed, when `cancellable` is
  // called off.
  Refresh bring_up_to_date(EClient* client, GCancellable* cancellable);

  struct Reports;

 private:
  ESource* source_;
  GMainContext* context_;
  std::shared_ptr<Reports> reports_;
  gulong on_credentials_ = 0;
};

}  // namespace tamsa::eds

#endif  // TAMSA_EDS_REFRESH_H_
