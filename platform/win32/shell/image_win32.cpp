// The executable's own icon as an RGBA picture.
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

} // namespace platform
