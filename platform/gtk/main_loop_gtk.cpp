/*
 * Hands functions from any thread to GLib's default main context and records which thread runs the
 * loop. Each function is copied to the heap and freed by the source's destroy callback, whether or
 * not it ran.
 */
#include "main_loop.hpp"

#include <atomic>
#include <glib.h>
#include <thread>

namespace platform::gtk {
namespace {

std::atomic<bool> g_closed{false};
std::thread::id g_main_thread;

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  // Checked again here, since the loop may have been closed after the function was queued.
  if (!g_closed.load())
    (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

bool post_to_main(std::function<void()> fn) {
  if (g_closed.load())
    return false;
  // Called on the thread that owns the context, this runs `fn` before it returns.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                             new std::function<void()>(std::move(fn)), free_posted);
  return true;
}

void close_main_posts() { g_closed.store(true); }
void remember_main_thread() { g_main_thread = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

} // namespace platform::gtk
