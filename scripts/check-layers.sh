#!/usr/bin/env bash
# Checks that every project include ("folder/.../File.h") goes to a folder its own folder may
# include: a folder depends only downward, system code -> shared/ -> platform/. A folder may
# always include itself and what lies below it. Code under tests/, bench/ and fuzz/ may also
# include the peers (the outside world it talks to), the shared test support (testing/) and the
# test support of the folders its layer may include. Prints each include that breaks the rules and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder             may include (a name stands for the folder and everything below it; a
#                    tests/ folder given here may include this beside its layer's folders). A
#                    file may have a rule of its own: in agent/main the main window (BrellixDlg*)
#                    and the program include the dialogs and the controller, while the sale's
#                    state (Sale.*) and its countdowns and visit keys include neither.
rules='
platform/text
platform/system      platform/text
platform/ui          platform/system platform/text
platform/net         platform/system
platform/net/tests   platform/ui
platform/inet        platform/system platform/text
platform/svc         platform/system platform/text
platform/wdm
shared               platform/system platform/text platform/ui
parser               shared/json platform/text
agent/core           shared platform
agent/api            agent/core shared platform
agent/res            agent/core platform
agent/ui             agent/res agent/core shared platform
agent/ui/tests       agent/api
agent/controller     agent/core parser shared platform
agent/dialogs        agent/ui agent/api agent/res agent/core shared platform
agent/dialogs/tests  agent/main
agent/main           agent parser shared platform
agent/main/Sale.h          agent/main agent/core agent/ui shared platform
agent/main/Sale.cpp        agent/main agent/core agent/ui shared platform
agent/main/Countdowns.h    agent/core shared platform
agent/main/Countdowns.cpp  agent/main agent/core shared platform
agent/main/VisitKeys.h     agent/core shared platform
agent/main/VisitKeys.cpp   agent/main agent/core shared platform
updater              shared platform
service              shared platform
driver               platform/wdm
peers                shared platform
acceptance           agent parser shared platform peers testing
testing
'

# Single includes that still cross a rule, as "file include"; each is work left to do. One
# that no longer occurs is named in a note, to be struck from the list.
exceptions='
'

find platform shared parser agent updater service driver peers acceptance testing \
    -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]+"' |
  awk -v rules="$rules" -v exceptions="$exceptions" '
    function within(path, folder) { return path == folder || index(path, folder "/") == 1 }
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (split(lines[i], f, " ") == 0) continue
        allowed[f[1]] = ""
        for (j = 2; j in f; j++) allowed[f[1]] = allowed[f[1]] " " f[j]
      }
      for (key in allowed) {
        self[key] = key
        if (key ~ /\/tests$/) {
          self[key] = substr(key, 1, length(key) - 6)
          allowed[key] = allowed[key] " " allowed[self[key]]
        }
      }
      n = split(exceptions, lines, "\n")
      for (i = 1; i <= n; i++)
        if (split(lines[i], f, " ") == 2) excepted[f[1] " " f[2]] = 1
    }
    {
      colon = index($0, ":"); file = substr($0, 1, colon - 1)
      rest = substr($0, colon + 1); line = substr(rest, 1, index(rest, ":") - 1)
      match(rest, /"[^"]+"/); target = substr(rest, RSTART + 1, RLENGTH - 2)

      # The rule of the longest folder that holds the file.
      folder = ""
      for (key in allowed)
        if (within(file, key) && length(key) > length(folder)) folder = key
      if (folder == "") { printf "%s:%s: no rule for this folder\n", file, line; bad = 1; next }
      if ((file " " target) in excepted) { used[file " " target] = 1; next }
      if (within(target, self[folder])) next

      test = file ~ /\/(tests|bench|fuzz)\//
      if (test && (within(target, "peers") || within(target, "testing"))) next
      split(allowed[folder], may, " ")
      for (k in may) if (within(target, may[k])) next

      printf "%s:%s: %s may not include \"%s\"\n", file, line, folder, target
      bad = 1
    }
    END {
      for (pair in excepted)
        if (!(pair in used)) printf "check-layers: note: the exception \"%s\" no longer occurs\n", pair > "/dev/stderr"
      exit bad
    }
  ' || { echo "check-layers: an include crosses the layers (rules in scripts/check-layers.sh)"; exit 1; }
echo "check-layers: every include keeps to its layer"
