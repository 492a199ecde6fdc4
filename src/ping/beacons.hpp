#pragma once
// The two messages that carry nothing but the install id, the version and the
// time: the install ping (until the service has accepted one) and the alive
// beacon (while statistics are on). Both are sealed for the collection service
// and accepted only with the status 204.
#include <cstdint>
#include <string>

#include "platform/app.hpp"

namespace aurvik {

inline constexpr uint64_t ALIVE_FIRST_WAIT_SECS = 45;
inline constexpr uint64_t BEACON_PERIOD_SECS = 300;

// {"k":"install","id","ver","lang","t"}, compact, members in that order.
std::string install_ping_json(const std::string& id, const std::string& version,
                              const std::string& lang, int64_t unix_seconds);
// {"k":"alive","id","ver","t"}, compact, members in that order.
std::string alive_beacon_json(const std::string& id, const std::string& version,
                              int64_t unix_seconds);

// POSTs the body through curl.exe; true exactly when the service answered 204.
bool post_beacon(const std::string& url, const std::string& body);

// One install ping attempt, on the caller's thread: makes the install id when
// there is none and sends until the service has accepted a ping once.
void send_install_ping(const platform::AppHandle& app, const std::string& lang);

// The install_ping command: runs send_install_ping on a thread of its own and
// does not wait for it.
void install_ping(const platform::AppHandle& app, const std::string& lang);

// One pass of the alive beacon: sends it when the statistics switch is on and
// an install id exists. True when a beacon was posted (whatever the answer).
bool alive_beacon_pass(const platform::AppHandle& app);

// The alive beacon thread: the first pass after 45 s, then one every 300 s
// after the end of the last. Never returns.
void alive_beacon_loop(const platform::AppHandle& app);
// The same schedule for `passes` passes.
void alive_beacon_passes(const platform::AppHandle& app, uint64_t passes);

} // namespace aurvik
