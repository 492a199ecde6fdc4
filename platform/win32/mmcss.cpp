#include "mmcss.hpp"

#include <mutex>

namespace platform::win {
namespace {

// Loaded from System32 only, once, and never freed: stream threads may still
// use it while the process ends. avrt.dll is loaded, not imported, so a
// system without it still starts the program.
MmcssCalls system_calls() {
  static const MmcssCalls calls = [] {
    MmcssCalls c;
    HMODULE avrt = ::LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!avrt)
      return c;
    c.set = reinterpret_cast<decltype(c.set)>(
        reinterpret_cast<void*>(::GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    c.revert = reinterpret_cast<decltype(c.revert)>(
        reinterpret_cast<void*>(::GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")));
    if (!c.set || !c.revert)
      c = MmcssCalls{};
    return c;
  }();
  return calls;
}

std::mutex& calls_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
MmcssCalls& chosen_calls() {
  static auto* c = new MmcssCalls;
  return *c;
}

MmcssCalls current_calls() {
  {
    std::lock_guard g(calls_mutex());
    if (chosen_calls().set)
      return chosen_calls();
  }
  return system_calls();
}

} // namespace

AudioThreadTask::AudioThreadTask() : calls_(current_calls()) {
  if (!calls_.set)
    return;
  DWORD index = 0; // the scheduler picks the task's slot
  task_ = calls_.set(L"Audio", &index);
}

AudioThreadTask::~AudioThreadTask() {
  if (task_ && calls_.revert)
    calls_.revert(task_);
}

void set_mmcss_calls(const MmcssCalls& calls) {
  std::lock_guard g(calls_mutex());
  chosen_calls() = calls.set && calls.revert ? calls : MmcssCalls{};
}

} // namespace platform::win
