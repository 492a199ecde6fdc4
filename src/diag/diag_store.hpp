#pragma once
// diag.json in the per-user data folder: loading, saving, and the lock that
// keeps the threads' load-change-save cycles from overwriting each other.
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>

#include "diag/stored.hpp"
#include "platform/app.hpp"

namespace aurvik {

// The per-user data folder joined with "diag.json"; none without a folder.
std::optional<std::filesystem::path> diag_store_path(const platform::AppHandle& app);

// Never fails: a missing folder or file, an unreadable file, text that is not
// UTF-8 or not a stored record all give the empty record.
Stored load_diag_store(const platform::AppHandle& app);

// Writes the whole record through a temporary file of its own and a rename,
// so a write that breaks off or races another process leaves a whole file.
// Failures are dropped.
void save_diag_store(const platform::AppHandle& app, const Stored& stored);

// The process-wide lock of diag.json. Prefer with_diag_store.
std::mutex& diag_store_mutex();

// One whole cycle under the lock: load, `change(stored)`, save; returns what
// `change` returns. `change` must not wait on a child process or the network
// (do that before or after the cycle) and must not start another cycle.
template <class F> auto with_diag_store(const platform::AppHandle& app, F&& change) {
  std::lock_guard guard(diag_store_mutex());
  Stored stored = load_diag_store(app);
  if constexpr (std::is_void_v<std::invoke_result_t<F&, Stored&>>) {
    change(stored);
    save_diag_store(app, stored);
  } else {
    auto result = change(stored);
    save_diag_store(app, stored);
    return result;
  }
}

} // namespace aurvik
