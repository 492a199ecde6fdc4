#pragma once
// The multimedia class scheduler for the audio facility's stream threads: as
// "Audio" tasks they keep their time slices while a game keeps every core
// busy, so the engine gets its buffers when it asks for them and the sound
// probe never judges a playing device silent for want of CPU.
#include <windows.h>

namespace platform::win {

// avrt.dll's two calls, in the form the system exports them.
struct MmcssCalls {
  HANDLE(WINAPI* set)(LPCWSTR task, LPDWORD index) = nullptr;
  BOOL(WINAPI* revert)(HANDLE task) = nullptr;
};

// The calling thread as an "Audio" task for the life of the scope. Without
// the scheduler (no avrt.dll, the service refuses, no slot is free) the
// thread keeps its normal priority and the stream runs all the same.
class AudioThreadTask {
public:
  AudioThreadTask();
  ~AudioThreadTask();
  AudioThreadTask(const AudioThreadTask&) = delete;
  AudioThreadTask& operator=(const AudioThreadTask&) = delete;
  bool registered() const { return task_ != nullptr; }

private:
  MmcssCalls calls_;
  HANDLE task_ = nullptr;
};

// The calls the next tasks use: the tests' own, to see them made or to have
// them refused. Both null puts avrt.dll's back.
void set_mmcss_calls(const MmcssCalls& calls);

} // namespace platform::win
