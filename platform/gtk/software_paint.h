/* Where the web view paints on a machine without a graphics card. Written in C
 * so that the GTK shell and the benchmarks' bare window (bench/bare_webview.c)
 * make the same choice, and their time and memory compare.
 *
 * The web view paints the page's layers with Skia on the GPU unless told
 * otherwise. Through a software GL driver every one of those paints runs the
 * driver's rasterizer on all cores, and the first ones compile its shaders as
 * well: on a machine without a graphics card the page's first frame came many
 * seconds after the window (long enough for the start-up splash to have left
 * unseen), while painting the same layers on the processor and only compositing
 * them in GL takes a fraction of that. A choice made in the environment stays.
 * Call it before GTK and the web view start any thread that reads the
 * environment; the web processes inherit it. */
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

/* Whether the GL the web view would paint with is drawn by the processor: no
 * render node of a graphics card (a machine or X server without one, as under
 * Xvfb), or Mesa told to use its software driver. */
static inline int aurvik_gl_is_software(void) {
  const char* soft = getenv("LIBGL_ALWAYS_SOFTWARE");
  if (soft && *soft && *soft != '0')
    return 1;
  int found = 0;
  DIR* dri = opendir("/dev/dri");
  if (dri) {
    const struct dirent* e;
    while (!found && (e = readdir(dri)) != NULL)
      found = strncmp(e->d_name, "renderD", 7) == 0;
    closedir(dri);
  }
  return !found;
}

static inline void aurvik_paint_on_the_processor_without_a_graphics_card(void) {
  if (!getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") && aurvik_gl_is_software())
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}
