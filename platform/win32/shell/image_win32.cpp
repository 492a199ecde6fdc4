// The executable's own icon as an RGBA picture, and an RGBA picture as an
// icon of the system's (the window's, the tray's).
#include "platform/image.hpp"
#include "shell_state.hpp"

namespace platform {

Result<shell::Icon, std::string> executable_icon(int resource_id) {
  int cx = ::GetSystemMetrics(SM_CXICON), cy = ::GetSystemMetrics(SM_CYICON);
  if (cx < 1 || cy < 1)
    cx = cy = 32;
  HICON icon = static_cast<HICON>(::LoadImageW(
      ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource_id), IMAGE_ICON, cx, cy, 0));
  if (!icon)
    return fail("the icon cannot be loaded: " + shell::w32::error_text(::GetLastError()));
  ICONINFO info{};
  const bool got = ::GetIconInfo(icon, &info) != FALSE;
  ::DestroyIcon(icon);
  if (!got)
    return fail("the icon cannot be read: " + shell::w32::error_text(::GetLastError()));
  auto drop = [&] {
    if (info.hbmColor)
      ::DeleteObject(info.hbmColor);
    if (info.hbmMask)
      ::DeleteObject(info.hbmMask);
  };
  if (!info.hbmColor) {
    drop();
    return fail(std::string("monochrome icons are not supported"));
  }
  BITMAP bm{};
  ::GetObjectW(info.hbmColor, sizeof bm, &bm);
  const int w = bm.bmWidth, h = bm.bmHeight;
  // Both bitmaps as 32-bit rows from the top.
  auto rows_of = [&](HBITMAP bitmap, std::vector<uint8_t>& out) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out.assign(size_t(w) * size_t(h) * 4, 0);
    HDC dc = ::GetDC(nullptr);
    const int lines = ::GetDIBits(dc, bitmap, 0, UINT(h), out.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    return lines == h;
  };
  std::vector<uint8_t> colour, mask;
  const bool read = w > 0 && h > 0 && rows_of(info.hbmColor, colour) && rows_of(info.hbmMask, mask);
  drop();
  if (!read)
    return fail(std::string("the icon cannot be read"));
  shell::Icon out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.rgba.resize(colour.size());
  bool any_alpha = false;
  for (size_t i = 0; i + 4 <= colour.size(); i += 4) {
    out.rgba[i] = colour[i + 2];
    out.rgba[i + 1] = colour[i + 1];
    out.rgba[i + 2] = colour[i];
    out.rgba[i + 3] = colour[i + 3];
    any_alpha = any_alpha || colour[i + 3] != 0;
  }
  // An icon without alpha: opaque where the mask is clear.
  if (!any_alpha)
    for (size_t i = 0; i + 4 <= mask.size(); i += 4)
      out.rgba[i + 3] = mask[i] == 0 ? 255 : 0;
  return out;
}

namespace shell::w32 {

// A colour icon from the RGBA picture, with its alpha.
HICON make_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < size_t(icon.width) * icon.height * 4)
    return nullptr;
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = LONG(icon.width);
  bi.bV5Height = -LONG(icon.height);
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  bi.bV5RedMask = 0x00ff0000;
  bi.bV5GreenMask = 0x0000ff00;
  bi.bV5BlueMask = 0x000000ff;
  bi.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC dc = ::GetDC(nullptr);
  HBITMAP colour =
      ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, dc);
  if (!colour)
    return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < size_t(icon.width) * icon.height; ++i) {
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  HBITMAP mask = ::CreateBitmap(int(icon.width), int(icon.height), 1, 1, nullptr);
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmColor = colour;
  ii.hbmMask = mask;
  HICON h = ::CreateIconIndirect(&ii);
  ::DeleteObject(colour);
  ::DeleteObject(mask);
  return h;
}

} // namespace shell::w32

} // namespace platform
