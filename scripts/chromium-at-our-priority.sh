#!/bin/sh
# Chromium for the browser tests, at the priority the test command gave them.
# Playwright starts the browser in a session of its own, and Linux schedules
# each session as a group that shares the cores evenly with the other groups,
# whatever the niceness of its processes (autogroup): four browsers then took
# most of a 2-core machine from the build beside them. The group takes this
# process's niceness; without autogroup there is nothing to set.
if [ -w /proc/self/autogroup ]; then
  nice >/proc/self/autogroup 2>/dev/null || true
fi
exec "${AURVIK_CHROMIUM_BINARY:-/usr/bin/chromium}" "$@"
