// Holding GLib objects and turning GLib errors into exceptions, for the
// code of the Linux stores.
#ifndef TAMSA_READER_GLIB_H_
#define TAMSA_READER_GLIB_H_

#include <gio/gio.h>
#include <libical-glib/libical-glib.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tamsa::reader {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using Ref = std::unique_ptr<T, Unref>;

template <typename T>
Ref<T> share(T* object) {
  return Ref<T>(static_cast<T*>(g_object_ref(object)));
}

// The services hand libical's structures over in GObject wrappers, and the
// wrappers' getters make a new object for every property, parameter and
// time they give: the reading of every item looks beneath them.
template <typename Native, typename Wrapper>
Native* native(Wrapper* object) {
  return static_cast<Native*>(i_cal_object_get_native(I_CAL_OBJECT(object)));
}

// A failure of a GLib or service call, on its way to the one place of each
// operation where it becomes the run's outcome: refused or failed.
class StoreError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A server that rejects the session's credentials, or asks for some that
// the session cannot give: access refused, not a calendar that failed.
class Refused : public StoreError {
  using StoreError::StoreError;
};

// Every fallible GLib or service call goes through here: its error is
// freed either way, and on failure its message travels on as a StoreError.
inline void check(bool ok, GError*& error) {
  if (ok) {
    g_clear_error(&error);
    return;
  }
  std::string message = error && error->message ? error->message : "the calendar service failed";
  g_clear_error(&error);
  throw StoreError(message);
}

template <typename T>
Ref<T> owned(T* object, GError*& error) {
  check(object != nullptr, error);
  return Ref<T>(object);
}

}  // namespace tamsa::reader

#endif  // TAMSA_READER_GLIB_H_
