#include "context/default_icon.hpp"

#include "embedded_icon.hpp"
#include "platform/image.hpp"

namespace context {

std::optional<platform::shell::Icon> default_window_icon() {
#ifdef _WIN32
  // The icon Explorer shows for the program, from its resources.
  constexpr int APPLICATION_ICON = 32512;
  auto icon = platform::executable_icon(APPLICATION_ICON);
#else
  auto icon = platform::decode_png(EMBEDDED_ICON_PNG, EMBEDDED_ICON_PNG_SIZE);
#endif
  if (!icon)
    return std::nullopt;
  return std::move(*icon);
}

} // namespace context
