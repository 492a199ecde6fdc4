#!/usr/bin/env bash
# Prints deb-src entries (deb822 stanzas) for the machine's own Debian
# archive: the URIs and keyring of every deb entry that serves the main
# component of the release's suite (and its -updates suite), so that a
# machine whose packages come from a mirror or a proxy gets its sources from
# there too. Only main: the libraries the Windows build compiles are there.
# Reads one-line entries (sources.list, sources.list.d/*.list) and deb822
# ones (sources.list.d/*.sources); skips disabled, source and flat entries
# and those of other suites (third-party archives). Exits 1 when no entry
# serves the release.
#
#   scripts/deb-src-entries.sh [APT_DIR [CODENAME]]   (default /etc/apt and
#                                                      the running release)
set -euo pipefail
apt_dir=${1:-/etc/apt}
codename=${2:-}
if [[ -z "$codename" ]]; then
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  codename=${codename:-bookworm}
fi
one_line=() deb822=()
[[ -f "$apt_dir/sources.list" ]] && one_line+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list; do [[ -f "$f" ]] && one_line+=("$f"); done
for f in "$apt_dir"/sources.list.d/*.sources; do [[ -f "$f" ]] && deb822+=("$f"); done

# The suites of a list that the sources are wanted from, in their order.
suites_awk='
function wanted(list,   n, i, s, out) {
  n = split(list, s, /[ \t]+/)
  out = ""
  for (i = 1; i <= n; i++)
    if (s[i] == codename || s[i] == codename "-updates")
      out = out (out == "" ? "" : " ") s[i]
  return out
}
function has_main(components) {
  return components ~ /(^|[ \t])main([ \t]|$)/
}
function stanza(uris, suites, components, signed_by, trusted) {
  if (!has_main(components)) return
  print "Types: deb-src"
  print "URIs: " uris
  print "Suites: " suites
  print "Components: main"
  # An embedded key starts on the next line.
  if (signed_by != "") print "Signed-By:" (signed_by ~ /^\n/ ? "" : " ") signed_by
  if (trusted != "") print "Trusted: " trusted
  print ""
}
'

{
  if ((${#one_line[@]})); then
    awk -v codename="$codename" "$suites_awk"'
      {
        line = $0
        sub(/#.*/, "", line)
        if (line !~ /^[ \t]*deb[ \t]/) next
        sub(/^[ \t]*deb[ \t]+/, "", line)
        signed_by = ""; trusted = ""
        if (line ~ /^\[/) {
          opts = substr(line, 2, index(line, "]") - 2)
          line = substr(line, index(line, "]") + 1)
          n = split(opts, o, /[ \t]+/)
          for (i = 1; i <= n; i++) {
            if (tolower(o[i]) ~ /^signed-by=/) signed_by = substr(o[i], 11)
            if (tolower(o[i]) ~ /^trusted=/) trusted = substr(o[i], 9)
          }
        }
        sub(/^[ \t]+/, "", line)
        n = split(line, w, /[ \t]+/)
        if (n < 3 || w[2] ~ /\/$/) next # a flat archive has no suites
        suites = wanted(w[2])
        if (suites == "") next
        components = w[3]
        for (i = 4; i <= n; i++) components = components " " w[i]
        stanza(w[1], suites, components, signed_by, trusted)
      }' "${one_line[@]}"
  fi
  if ((${#deb822[@]})); then
    awk -v codename="$codename" "$suites_awk"'
      function flush(   suites) {
        if (f["types"] ~ /(^|[ \t])deb([ \t]|$)/ && tolower(f["enabled"]) != "no") {
          suites = wanted(f["suites"])
          if (suites != "" && f["uris"] != "")
            stanza(f["uris"], suites, f["components"], f["signed-by"], f["trusted"])
        }
        delete f
        field = ""
      }
      FNR == 1 && NR != 1 { flush() }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { # a continuation line (an embedded key, a long list)
        if (field != "") f[field] = f[field] "\n" $0
        next
      }
      {
        field = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
        f[field] = value
      }
      END { flush() }' "${deb822[@]}"
  fi
} | awk 'BEGIN { RS = ""; ORS = "\n\n" } !seen[$0]++ { print; found = 1 } END { exit !found }' |
  sed '$ { /^$/d }'
