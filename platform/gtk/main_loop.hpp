#pragma once
// Handing work to the GTK main loop from any thread.
#include <functional>

namespace platform::gtk {

// Runs `fn` on the main loop soon; false when the loop has ended.
bool post_to_main(std::function<void()> fn);
// Marks the loop as ended: later posts are refused.
void close_main_posts();
bool on_main_thread();
void remember_main_thread();

} // namespace platform::gtk
