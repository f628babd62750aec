// Remote calendars against a real CalDAV server: each run in a fresh
// session, as cron runs the tool, with the password in the session's
// keyring as the desktop keeps it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/eds-session.h"
#include "tests/fixtures/radicale.h"

namespace tamsa::testing {
namespace {

constexpr const char* kPassword = "correct horse";
constexpr const char* kKeyring = "login password";
constexpr const char* kParis = "Europe/Paris";

struct Item {
  std::string uid;
  std::string summary;
  std::int64_t start;
  std::int64_t end;
};

std::string ics_of(const Item& item) {
  return ics({vevent({"UID:" + item.uid, "DTSTAMP:20260101T000000Z", "SUMMARY:" + item.summary,
                      "DTSTART;TZID=Europe/Paris:" + stamp_in(item.start, kParis),
                      "DTEND;TZID=Europe/Paris:" + stamp_in(item.end, kParis)})});
}

std::string document_of(const std::vector<Item>& items) {
  std::vector<Block> blocks;
  for (const Item& item : items)
    blocks.push_back(timed(item.uid, item.summary, item.start, item.end));
  return tamsa::testing::document_of(blocks);
}

Item at(const std::string& uid, const std::string& summary, int days, int hour) {
  const std::int64_t start = epoch(day(days), hour, 0, kParis);
  return Item{uid, summary, start, start + 3600};
}

// A session whose one calendar lives on a server of its own.
class Remote {
 public:
  Remote(bool with_password, bool password_kept)
      : server_(with_password ? kPassword : ""), with_password_(with_password) {
    point_at(server_.port());
    if (!with_password || !password_kept) return;
    Session::Conditions conditions = this->conditions();
    conditions.environment = {"TAMSA_SOURCE=work", std::string("TAMSA_PASSWORD=") + kPassword};
    const Outcome kept = session_.run(STORE_PASSWORD, conditions);
    if (kept.status != 0) throw std::runtime_error("the password was not kept: " + kept.err);
  }

  Radicale& server() { return server_; }

  // The calendar now lives on a server that takes connections and never
  // answers.
  void silence() {
    silent_ = std::make_unique<SilentServer>();
    point_at(silent_->port());
  }

  Outcome run() const { return session_.run(TAMSA, conditions()); }

 private:
  Session::Conditions conditions() const {
    Session::Conditions conditions;
    conditions.keyring = kKeyring;
    conditions.limit = std::chrono::seconds(60);
    return conditions;
  }
  void point_at(int port) {
    session_.caldav("work", port, Radicale::kPath, with_password_ ? Radicale::kUser : "");
  }

  Radicale server_;
  std::unique_ptr<SilentServer> silent_;
  Session session_;
  bool with_password_;
};

TEST(RemoteCalendar, IsAsFreshAsItsServerOrSaysWhyNot) {
  if (const std::string missing = Radicale::missing(); !missing.empty()) GTEST_SKIP() << missing;
  try {
    Radicale trial;
  } catch (const std::exception& failure) {
    GTEST_SKIP() << "radicale cannot be started: " << failure.what();
  }
  const Item standup = at("standup", "Standup", 2, 9), review = at("review", "Review", 3, 14),
             lunch = at("lunch", "Lunch", 4, 12);
  const std::vector<Item> seeded = {standup, review, lunch};
  const auto none = [](Remote&) {};
  struct Case {
    const char* name;
    bool password = true;                    // the server asks for one
    bool kept = true;                        // the keyring holds it
    bool synced = false;                     // a run synced the calendar before
    std::function<void(Remote&)> meanwhile;  // what happens before the run
    int status = 0;
    std::vector<Item> expected;  // the document of a run with status 0
    double at_most = 20;         // seconds from the tool's start
  };
  const Case cases[] = {
      {"a first run, never synced", true, true, false, none, 0, seeded},
      {"a first run on a server that asks for no password", false, true, false, none, 0, seeded},
      {"the next run after changes on the server",
       true,
       true,
       true,
       [&](Remote& remote) {
         Item moved = standup;
         moved.start += 2 * 3600;
         moved.end += 2 * 3600;
         Item retitled = review;
         retitled.summary = "Postponed review";
         for (const Item& item : {moved, retitled, at("added", "Added", 5, 8)})
           remote.server().put(item.uid, ics_of(item));
         remote.server().remove(lunch.uid);
       },
       0,
       {{standup.uid, standup.summary, standup.start + 7200, standup.end + 7200},
        {review.uid, "Postponed review", review.start, review.end},
        at("added", "Added", 5, 8)}},
      // Offline, as every calendar program is, and at once.
      {"a server stopped after a sync", true, true, true,
       [](Remote& remote) { remote.server().stop(); }, 0, seeded, 10},
      {"a server stopped before any sync",
       true,
       true,
       false,
       [](Remote& remote) { remote.server().stop(); },
       2,
       {},
       10},
      {"a wrong password before any sync", true, true, false,
       [](Remote& remote) { remote.server().password("another"); }, 1},
      {"a password the server no longer takes", true, true, true,
       [](Remote& remote) { remote.server().password("another"); }, 1},
      {"no password in the keyring", true, false, false, none, 1},
      // Bounded by the reading's thirty seconds of running time.
      {"a server that takes the connection and never answers",
       true,
       true,
       true,
       [](Remote& remote) { remote.silence(); },
       2,
       {},
       45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remote remote(c.password, c.kept);
    for (const Item& item : seeded) remote.server().put(item.uid, ics_of(item));
    if (c.synced) {
      const Outcome first = remote.run();
      ASSERT_EQ(first.status, 0) << first.err;
      ASSERT_EQ(first.out, document_of(seeded));
    }
    c.meanwhile(remote);
    const Outcome outcome = remote.run();
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.status == 0 ? document_of(c.expected) : "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_LT(seconds_between(outcome.began, outcome.ended), c.at_most);
  }
}

}  // namespace
}  // namespace tamsa::testing
