#!/usr/bin/env bash
# Checks that every #include "<area>/..." of src/, context/, entry/ and
# platform/ goes down the layer order, never up. The order is the numbered
# list of the section "## Layers" of docs/architecture.md (bottom first; the
# areas of one item form one layer and may include each other). Prints each
# include against the order as file:line with the two areas, and fails when
# there is one.
set -u
cd "$(dirname "$0")/.."
doc=docs/architecture.md

# "N. `a`, `b` ...": the backticked names before the first colon of the item
# are the areas of layer N.
ranks=$(awk '
  /^## / { inside = ($0 == "## Layers"); next }
  inside && /^[0-9]+\. / {
    n++; item = $0; sub(/:.*/, "", item)
    while (match(item, /`[a-z_]+`/)) {
      print substr(item, RSTART + 1, RLENGTH - 2), n
      item = substr(item, RSTART + RLENGTH)
    }
  }' "$doc")
if [[ -z "$ranks" ]]; then
  echo "layers: no layer list in $doc (section \"## Layers\")"
  exit 1
fi

git ls-files -z -- 'src/*' 'context/*' 'entry/*' 'platform/*' |
  grep -z -E '\.(cpp|hpp|h|c)$' |
  xargs -0 -r grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' |
  awk -v ranks="$ranks" '
    BEGIN {
      n = split(ranks, lines, "\n")
      for (i = 1; i <= n; i++) { split(lines[i], f, " "); rank[f[1]] = f[2] }
      bad = 0
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
      split(file, parts, "/")
      # src/<area>/..., and the top folder for the others.
      from = parts[1] == "src" ? parts[2] : parts[1]
      inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      to = inc; sub(/\/.*/, "", to)
      if (!(to in rank)) next # a folder of the file itself, or a library
      if (!(from in rank)) {
        printf "%s:%s: the folder \"%s\" is not in the layer list (docs/architecture.md, ## Layers)\n", file, line, from
        bad = 1; next
      }
      if (rank[to] > rank[from]) {
        printf "%s:%s: %s includes %s (\"%s\"), a layer above it (docs/architecture.md, ## Layers)\n", file, line, from, to, inc
        bad = 1
      }
    }
    END { exit bad }'
status=$?
((status == 0)) && echo "layers: clean"
exit $status
