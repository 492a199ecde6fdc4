/*
 * Turns the bytes of an encoded image into a tightly packed RGBA icon by way of a GdkPixbufLoader.
 * The loader detects the format itself and owns the decoded pixbuf, so it is released only after
 * the pixels are copied, or on each failure path.
 */
#include "platform/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform {

Result<shell::Icon, std::string> decode_png(const uint8_t* png, size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, png, size, &error) &&
                       gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
  if (!written) {
    std::string text = error ? error->message : "the icon could not be read";
    if (error)
      g_error_free(error);
    g_object_unref(loader);
    return fail(text);
  }
  // Borrowed from the loader: no unref of its own, and not to be used once the loader is released.
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_n_channels(pb) < 3) {
    g_object_unref(loader);
    return fail(std::string("monochrome icons are not supported"));
  }
  shell::Icon icon;
  icon.width = uint32_t(gdk_pixbuf_get_width(pb));
  icon.height = uint32_t(gdk_pixbuf_get_height(pb));
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* pixels = gdk_pixbuf_read_pixels(pb);
  icon.rgba.resize(size_t(icon.width) * icon.height * 4);
  for (uint32_t y = 0; y < icon.height; ++y)
    for (uint32_t x = 0; x < icon.width; ++x) {
      // Source rows may be padded, hence the stride. For a 2 pixel wide RGB image with stride 8,
      // pixel (1,1) is read at 8 + 3 = 11 and written at (2 + 1) * 4 = 12.
      const guchar* p = pixels + size_t(y) * size_t(stride) + size_t(x) * size_t(channels);
      uint8_t* o = &icon.rgba[(size_t(y) * icon.width + x) * 4];
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = alpha ? p[3] : 255; // no alpha channel: opaque
    }
  g_object_unref(loader);
  return icon;
}

} // namespace platform
