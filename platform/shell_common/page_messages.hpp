#pragma once
// One message of the page's bridge, as every shell answers it: a command for
// the dispatcher, or one of the shell operations that the context grants to
// the window; anything else is refused. The answer is JSON
// {"ok":true,"value":..} or {"ok":false,"error":".."}.
#include <functional>
#include <string>

#include "platform/shell.hpp"

namespace platform::shell::detail {

// What only the shell itself can do or tell about its window.
struct PageWindowOps {
  std::function<void()> close, start_dragging, toggle_maximize;
  std::function<std::string()> title;
  std::function<bool()> is_maximized, is_decorated, is_resizable, is_focused;
  std::function<void()> on_invoke; // a command arrived (counted by the GTK shell's probe)
};

void handle_page_message(const Context& context, const Builder& builder,
                         const PageWindowOps& window, const std::string& message,
                         std::function<void(const std::string&)> reply);

} // namespace platform::shell::detail
