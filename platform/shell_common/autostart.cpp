// Start with the system: the value "Aurvik" under the user's Run key, holding
// the quoted executable path and the launch arguments.
#include "autostart_args.hpp"
#include "platform/env.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"

namespace platform::shell {
namespace {

std::optional<std::vector<std::string>>& launch_args() {
  static auto* a = new std::optional<std::vector<std::string>>();
  return *a;
}

std::string entry_text() {
  std::string text = "\"" + windows_path(current_exe_path()) + "\"";
  if (launch_args())
    for (const auto& a : *launch_args())
      text += " " + a;
  return text;
}

} // namespace

namespace detail {
void set_autostart_args(std::optional<std::vector<std::string>> args) {
  launch_args() = std::move(args);
}
} // namespace detail

ShellResult<bool> autostart_is_enabled() {
  auto key = reg::open_key(reg::Hive::CurrentUser, AUTOSTART_RUN_KEY,
                           reg::KEY_QUERY_VALUE_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!key) {
    if (key.error().code == ERROR_FILE_NOT_FOUND_CODE)
      return false;
    return fail(key.error().text());
  }
  auto value = reg::query_value(*key, AUTOSTART_VALUE_NAME);
  if (!value) {
    if (value.error().code == ERROR_FILE_NOT_FOUND_CODE)
      return false;
    return fail(value.error().text());
  }
  return true;
}

ShellStatus autostart_enable() {
  auto key = reg::create_key(reg::Hive::CurrentUser, AUTOSTART_RUN_KEY,
                             reg::KEY_SET_VALUE_ACCESS | reg::KEY_QUERY_VALUE_ACCESS |
                                 reg::KEY_WOW64_64KEY_ACCESS);
  if (!key)
    return fail(key.error().text());
  if (auto set = reg::set_text(*key, AUTOSTART_VALUE_NAME, entry_text()); !set)
    return fail(set.error().text());
  return {};
}

ShellStatus autostart_disable() {
  auto key = reg::open_key(reg::Hive::CurrentUser, AUTOSTART_RUN_KEY,
                           reg::KEY_SET_VALUE_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (!key) {
    if (key.error().code == ERROR_FILE_NOT_FOUND_CODE)
      return {};
    return fail(key.error().text());
  }
  auto del = reg::delete_value(*key, AUTOSTART_VALUE_NAME);
  if (!del && del.error().code != ERROR_FILE_NOT_FOUND_CODE)
    return fail(del.error().text());
  return {};
}

} // namespace platform::shell
