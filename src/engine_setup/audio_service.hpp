#pragma once
// The Windows audio services after the elevated runs changed playback
// devices: restarting AudioSrv, and making sure both audio services run. Both
// block until done and write their own lines to setup.log.
#include <cstdint>

namespace aurvik {

inline constexpr const char* AUDIO_ENDPOINT_SERVICE = "AudioEndpointBuilder";
inline constexpr const char* AUDIO_SERVICE = "AudioSrv";
inline constexpr uint64_t AUDIO_POLL_MS = 250;
// A wait goes on while fewer than this many whole seconds have passed.
inline constexpr uint64_t AUDIO_WAIT_SECONDS = 15;

// Stops AudioSrv, waits for it to stop (PowerShell's Restart-Service when
// the service manager does not cooperate), then ensure_audio_running.
// True when AudioSrv runs at the end.
bool restart_audio_service();
// Starts AudioEndpointBuilder, then AudioSrv, when they do not run (two
// attempts each). True when AudioSrv runs at the end.
bool ensure_audio_running();

} // namespace aurvik
