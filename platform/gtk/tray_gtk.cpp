// The tray icon and its menu on GtkStatusIcon. It shows where an XEmbed tray
// host runs; the test probe drives the same handlers where none does.
#include <map>

#include "shell_state.hpp"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace platform::shell {
namespace gtkshell {
GdkPixbuf* icon_pixbuf(const Icon& icon);
}

namespace {

struct MenuEntry {
  GtkWidget* widget = nullptr;
  std::string text;
};

struct Tray {
  TraySpec spec;
  GtkStatusIcon* icon = nullptr;
  GtkWidget* menu = nullptr;
  std::optional<Icon> current_icon;
  std::string tooltip;
};

std::map<std::string, MenuEntry>& items() {
  static auto* m = new std::map<std::string, MenuEntry>;
  return *m;
}
std::map<std::string, Tray*>& trays() {
  static auto* m = new std::map<std::string, Tray*>;
  return *m;
}

// The tray whose menu holds the item.
Tray* tray_of_item(const std::string& item_id) {
  for (auto& [id, t] : trays())
    for (const auto& it : t->spec.menu)
      if (it.id() == item_id)
        return t;
  return nullptr;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  const std::string id = static_cast<const char*>(data);
  if (Tray* t = tray_of_item(id); t && t->spec.on_menu)
    t->spec.on_menu(id);
}

MouseButton button_of(guint b) {
  return b == 3 ? MouseButton::Right : b == 2 ? MouseButton::Middle : MouseButton::Left;
}

gboolean on_press(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
  auto* t = static_cast<Tray*>(data);
  TrayClick c;
  c.kind = e->type == GDK_2BUTTON_PRESS ? TrayClick::Kind::DoubleClick : TrayClick::Kind::Click;
  c.button = button_of(e->button);
  c.state = ButtonState::Down;
  if (t->spec.on_click)
    t->spec.on_click(c);
  if (e->button == 1 && t->spec.menu_on_left_click && t->menu)
    gtk_menu_popup_at_pointer(GTK_MENU(t->menu), reinterpret_cast<GdkEvent*>(e));
  return FALSE;
}

gboolean on_release(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
  auto* t = static_cast<Tray*>(data);
  TrayClick c;
  c.button = button_of(e->button);
  c.state = ButtonState::Up;
  if (t->spec.on_click)
    t->spec.on_click(c);
  return FALSE;
}

void on_popup(GtkStatusIcon*, guint, guint32, gpointer data) {
  auto* t = static_cast<Tray*>(data);
  if (t->menu)
    gtk_menu_popup_at_pointer(GTK_MENU(t->menu), nullptr);
}

void apply_icon(Tray& t) {
  if (t.current_icon) {
    if (GdkPixbuf* pb = gtkshell::icon_pixbuf(*t.current_icon)) {
      gtk_status_icon_set_from_pixbuf(t.icon, pb);
      g_object_unref(pb);
    }
  }
}

} // namespace

ShellResult<MenuItem> create_menu_item(const std::string& id, const std::string& text) {
  GtkWidget* w = gtk_menu_item_new_with_label(text.c_str());
  if (!w)
    return fail(std::string("the menu item could not be created"));
  g_object_ref_sink(w);
  auto& entry = items()[id];
  if (entry.widget)
    g_object_unref(entry.widget);
  entry.widget = w;
  entry.text = text;
  // The id's text lives as long as the item map, which is never emptied.
  g_signal_connect(w, "activate", G_CALLBACK(on_item_activate),
                   (gpointer)items().find(id)->first.c_str());
  gtk_widget_show(w);
  return MenuItem(id);
}

ShellStatus MenuItem::set_text(const std::string& text) const {
  auto it = items().find(id_);
  if (it == items().end())
    return fail("no menu item " + id_);
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second.widget), text.c_str());
  it->second.text = text;
  return {};
}

ShellStatus create_tray(const TraySpec& spec) {
  if (trays().count(spec.id))
    return fail("a tray icon " + spec.id + " exists already");
  auto* t = new Tray;
  t->spec = spec;
  t->menu = gtk_menu_new();
  g_object_ref_sink(t->menu);
  for (const auto& item : spec.menu) {
    auto it = items().find(item.id());
    if (it == items().end())
      return fail("no menu item " + item.id());
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), it->second.widget);
  }
  t->icon = gtk_status_icon_new();
  t->current_icon = spec.icon;
  apply_icon(*t);
  t->tooltip = spec.tooltip;
  gtk_status_icon_set_tooltip_text(t->icon, spec.tooltip.c_str());
  gtk_status_icon_set_title(t->icon, spec.tooltip.c_str());
  g_signal_connect(t->icon, "button-press-event", G_CALLBACK(on_press), t);
  g_signal_connect(t->icon, "button-release-event", G_CALLBACK(on_release), t);
  g_signal_connect(t->icon, "popup-menu", G_CALLBACK(on_popup), t);
  gtk_status_icon_set_visible(t->icon, TRUE);
  trays()[spec.id] = t;
  return {};
}

bool tray_exists(const std::string& id) { return trays().count(id) != 0; }

ShellStatus tray_set_icon(const std::string& id, const std::optional<Icon>& icon) {
  auto it = trays().find(id);
  if (it == trays().end())
    return fail("no tray icon " + id);
  it->second->current_icon = icon;
  apply_icon(*it->second);
  return {};
}

ShellStatus tray_set_tooltip(const std::string& id, const std::string& tooltip) {
  auto it = trays().find(id);
  if (it == trays().end())
    return fail("no tray icon " + id);
  it->second->tooltip = tooltip;
  gtk_status_icon_set_tooltip_text(it->second->icon, tooltip.c_str());
  return {};
}

namespace gtkshell {

void tray_probe_click(const std::string& button, const std::string& state,
                      const std::string& kind) {
  auto it = trays().find("main");
  if (it == trays().end() || !it->second->spec.on_click)
    return;
  TrayClick c;
  c.button = button == "right"    ? MouseButton::Right
             : button == "middle" ? MouseButton::Middle
                                  : MouseButton::Left;
  c.state = state == "down" ? ButtonState::Down : ButtonState::Up;
  c.kind = kind == "double"  ? TrayClick::Kind::DoubleClick
           : kind == "enter" ? TrayClick::Kind::Enter
           : kind == "move"  ? TrayClick::Kind::Move
           : kind == "leave" ? TrayClick::Kind::Leave
                             : TrayClick::Kind::Click;
  it->second->spec.on_click(c);
}

void tray_probe_menu(const std::string& item_id) {
  auto it = items().find(item_id);
  if (it != items().end())
    gtk_menu_item_activate(GTK_MENU_ITEM(it->second.widget));
}

nlohmann::json tray_probe_state() {
  nlohmann::json out = nlohmann::json::object();
  auto it = trays().find("main");
  out["exists"] = it != trays().end();
  nlohmann::json labels = nlohmann::json::object();
  for (const auto& [id, e] : items())
    labels[id] = e.text;
  out["labels"] = labels;
  if (it == trays().end())
    return out;
  Tray& t = *it->second;
  out["tooltip"] = t.tooltip;
  out["embedded"] = bool(gtk_status_icon_is_embedded(t.icon));
  if (t.current_icon && t.current_icon->rgba.size() >= 4) {
    // The most opaque pixel tells the application icon from its grey copy.
    size_t best = 0;
    for (size_t i = 0; i + 4 <= t.current_icon->rgba.size(); i += 4)
      if (t.current_icon->rgba[i + 3] > t.current_icon->rgba[best + 3])
        best = i;
    const auto& p = t.current_icon->rgba;
    out["icon_pixel"] = {p[best], p[best + 1], p[best + 2], p[best + 3]};
  } else {
    out["icon_pixel"] = nullptr;
  }
  return out;
}

} // namespace gtkshell
} // namespace platform::shell

G_GNUC_END_IGNORE_DEPRECATIONS
