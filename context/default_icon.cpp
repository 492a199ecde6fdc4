#include "context/default_icon.hpp"

#include "embedded_icon.hpp"
#include "platform/image.hpp"

namespace context {

std::optional<platform::shell::Icon> default_window_icon() {
  auto icon = platform::decode_png(EMBEDDED_ICON_PNG, EMBEDDED_ICON_PNG_SIZE);
  if (!icon)
    return std::nullopt;
  return std::move(*icon);
}

} // namespace context
