#include "src/eds/refresh.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tamsa::eds {

// What the service has reported about one source and its calendar. The
// requests for credentials come on the registry's own thread, the rest in
// the watching thread's context.
struct RefreshWatch::Reports {
  explicit Reports(GMainContext* context) : context(g_main_context_ref(context)) {}
  ~Reports() {
    g_clear_error(&credentials_error);
    g_main_context_unref(context);
  }
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  GMainContext* context;

  std::mutex mutex;  // for the two below
  std::optional<ESourceCredentialsReason> credentials;
  GError* credentials_error = nullptr;

  bool complete = false;  // the view's first answer came
  bool ended = false;     // a refresh ended
  std::optional<std::string> error;
};

namespace {

using Reports = RefreshWatch::Reports;

// Whether an error says that the server could not be reached at all: no
// name, no route, no listener, no secure channel, or no network.
bool unreachable(const GError* error) {
  if (!error) return false;
  if (error->domain == G_RESOLVER_ERROR || error->domain == G_TLS_ERROR) return true;
  if (error->domain == E_CLIENT_ERROR) return error->code == E_CLIENT_ERROR_REPOSITORY_OFFLINE;
  if (error->domain != G_IO_ERROR) return false;
  // A time-out is not among them: that server took the connection.
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
      return true;
    default:
      return false;
  }
}

// Whether an error says that the server wants other credentials than the
// session gave, or some where it had none.
bool rejected(const GError* error) {
  if (!error) return false;
  if (error->domain == E_CLIENT_ERROR)
    return error->code == E_CLIENT_ERROR_AUTHENTICATION_FAILED ||
           error->code == E_CLIENT_ERROR_AUTHENTICATION_REQUIRED;
  return error->domain == E_SOUP_SESSION_ERROR && (error->code == 401 || error->code == 403);
}

Refresh failure(Freshness freshness, const GError* error, const char* otherwise) {
  return Refresh{freshness, error && error->message ? error->message : otherwise};
}

// The verdict of a failed call or of a request for credentials; none when
// neither says anything went wrong.
std::optional<Refresh> verdict(const GError* error, std::optional<ESourceCredentialsReason> asked) {
  if (unreachable(error) || asked == E_SOURCE_CREDENTIALS_REASON_SSL_FAILED)
    return failure(Freshness::offline_copy, error, "the server cannot be reached");
  if (rejected(error) || asked == E_SOURCE_CREDENTIALS_REASON_REQUIRED ||
      asked == E_SOURCE_CREDENTIALS_REASON_REJECTED)
    return failure(Freshness::refused, error, "the server asks for other credentials");
  if (error || asked == E_SOURCE_CREDENTIALS_REASON_ERROR)
    return failure(Freshness::failed, error, "the server could not be connected to");
  return std::nullopt;
}

// A calendar whose backend talks to a server: it can refresh, and its
// source says where and as whom (CalDAV, webcal and the groupware
// backends all do). Local calendars cannot refresh; the weather can, but
// has no account.
bool remote(EClient* client) {
  ESource* source = e_client_get_source(client);
  return e_client_check_refresh_supported(client) &&
         (e_source_has_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND) ||
          e_source_has_extension(source, E_SOURCE_EXTENSION_AUTHENTICATION));
}

// Whether the service holds a copy of the calendar from an earlier sync: a
// cache that was never written has no revision. Nor has the copy of a
// calendar that was empty on every sync, which then passes for never
// synced: an error where an empty copy would have done.
bool synced(EClient* client, GCancellable* cancellable) {
  gchar* revision = nullptr;
  e_client_get_backend_property_sync(client, CLIENT_BACKEND_PROPERTY_REVISION, &revision,
                                     cancellable, nullptr);
  const bool some = revision && *revision;
  g_free(revision);
  return some;
}

template <typename T>
void release(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

gboolean woken(GCancellable*, gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

RefreshWatch::RefreshWatch(ESource* source, GMainContext* context)
    : source_(source), context_(context), reports_(std::make_shared<Reports>(context)) {
  // The registry's thread may still be in the handler as it is
  // disconnected: the handler holds the reports as long.
  const auto asked = +[](ESource*, ESourceCredentialsReason reason, const gchar*,
                         GTlsCertificateFlags, const GError* error, gpointer data) {
    Reports& reports = **static_cast<std::shared_ptr<Reports>*>(data);
    {
      std::lock_guard lock(reports.mutex);
      reports.credentials = reason;
      g_clear_error(&reports.credentials_error);
      if (error) reports.credentials_error = g_error_copy(error);
    }
    g_main_context_wakeup(reports.context);
  };
  on_credentials_ = g_signal_connect_data(source, "credentials-required", G_CALLBACK(asked),
                                          new std::shared_ptr<Reports>(reports_),
                                          release<std::shared_ptr<Reports>>, GConnectFlags{});
}

RefreshWatch::~RefreshWatch() { g_signal_handler_disconnect(source_, on_credentials_); }

Refresh RefreshWatch::bring_up_to_date(EClient* client, GCancellable* cancellable) {
  if (!remote(client)) return Refresh{};
  Reports& reports = *reports_;
  const auto reported = [&]() -> std::optional<Refresh> {
    std::lock_guard lock(reports.mutex);
    return verdict(reports.credentials_error, reports.credentials);
  };
  const auto run_until = [&](auto done) {
    while (!done() && !g_cancellable_is_cancelled(cancellable))
      g_main_context_iteration(context_, TRUE);
  };

  // The service reports a refresh on the views of the calendar whose first
  // answer came: a message as it begins, none as it ends. This view's
  // query matches nothing, so that its answer costs nothing.
  GError* error = nullptr;
  ECalClientView* made = nullptr;
  if (!e_cal_client_get_view_sync(E_CAL_CLIENT(client), "#f", &made, cancellable, &error)) {
    Refresh failed = failure(Freshness::failed, error, "the calendar gave no view");
    g_clear_error(&error);
    return failed;
  }
  struct View {
    ECalClientView* view;
    ~View() {
      e_cal_client_view_stop(view, nullptr);
      g_object_unref(view);
    }
  } view{made};
  const auto progress = +[](ECalClientView*, guint, const gchar* message, gpointer data) {
    if (!message || !*message) static_cast<Reports*>(data)->ended = true;
  };
  const auto complete = +[](ECalClientView*, const GError*, gpointer data) {
    static_cast<Reports*>(data)->complete = true;
  };
  const auto backend_error = +[](EClient*, const gchar* message, gpointer data) {
    static_cast<Reports*>(data)->error = message ? message : "the refresh failed";
  };
  const auto died = +[](EClient*, gpointer data) {
    static_cast<Reports*>(data)->error = "the calendar service stopped";
  };
  const gulong handlers[] = {
      g_signal_connect(view.view, "progress", G_CALLBACK(progress), &reports),
      g_signal_connect(view.view, "complete", G_CALLBACK(complete), &reports),
  };
  const gulong client_handlers[] = {
      g_signal_connect(client, "backend-error", G_CALLBACK(backend_error), &reports),
      g_signal_connect(client, "backend-died", G_CALLBACK(died), &reports),
  };
  GSource* wake = g_cancellable_source_new(cancellable);
  g_source_set_callback(wake, G_SOURCE_FUNC(woken), nullptr, nullptr);
  g_source_attach(wake, context_);

  const auto verdict_now = [&]() -> std::optional<Refresh> {
    if (std::optional<Refresh> said = reported()) return said;
    if (reports.error) return Refresh{Freshness::failed, *reports.error};
    return std::nullopt;
  };
  std::optional<Refresh> outcome;
  e_cal_client_view_start(view.view, &error);
  if (error) {
    outcome = failure(Freshness::failed, error, "the calendar gave no view");
    g_clear_error(&error);
  }
  if (!outcome) {
    run_until([&] { return reports.complete || (outcome = verdict_now()).has_value(); });
  }
  if (!outcome && !g_cancellable_is_cancelled(cancellable)) {
    // This only starts the refresh, once the backend is connected: a
    // connection that fails fails here, or is reported as a request for
    // credentials.
    if (!e_client_refresh_sync(client, cancellable, &error)) outcome = verdict(error, std::nullopt);
    g_clear_error(&error);
  }
  if (!outcome && !g_cancellable_is_cancelled(cancellable)) {
    // Offline, the backend makes no refresh at all. The service answers the
    // calendar's queries only once its refresh has ended (measured on
    // Evolution Data Server 3.46.4), so this wait changes nothing there
    // today; the end is waited for all the same, as that order is no part of
    // the service's interface.
    run_until([&] {
      if (!outcome) outcome = verdict_now();
      if (!outcome && !e_client_is_online(client))
        outcome = Refresh{Freshness::offline_copy, "the calendar service is offline"};
      return outcome || reports.ended;
    });
  }
  g_source_destroy(wake);
  g_source_unref(wake);
  for (const gulong handler : handlers) g_signal_handler_disconnect(view.view, handler);
  for (const gulong handler : client_handlers) g_signal_handler_disconnect(client, handler);

  if (g_cancellable_is_cancelled(cancellable) && !outcome)
    return Refresh{Freshness::failed, "the refresh was called off"};
  if (!outcome) return Refresh{};
  if (outcome->freshness == Freshness::offline_copy && !synced(client, cancellable))
    outcome->freshness = Freshness::never_synced;
  return std::move(*outcome);
}

}  // namespace tamsa::eds
