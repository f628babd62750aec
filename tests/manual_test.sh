#!/usr/bin/env bash
# The manual page's EXIT STATUS says what the README's table says, status by
# status and word for word: the two are kept by hand, and the package's
# reader sees only the page. Markup is dropped and spacing evened out before
# they are compared, so that each may lay its words out its own way.
# Usage: manual_test.sh README MANPAGE
set -u

# "STATUS<TAB>meaning" for each row of the README's table.
readme_table() {
  awk '
    /^## / { inside = ($0 == "## Exit status") }
    inside && /^\| *[0-9]+ *\|/ {
      line = $0
      sub(/^\| */, "", line); sub(/ *\| *$/, "", line)
      status = line; sub(/ *\|.*/, "", status)
      sub(/^[0-9]+ *\| */, "", line)
      gsub(/`|\*\*/, "", line); gsub(/\\\|/, "|", line)
      print status "\t" line
    }' "$1"
}

# The same of each ".TP/.B STATUS" entry of the page's EXIT STATUS section.
page_table() {
  awk '
    # A font request with its arguments as the reader sees them: .B and .I
    # join them with spaces, the alternating ones (.BR, .IR...) with none.
    function request_text(line,   name, out, arg, n) {
      name = line; sub(/ .*/, "", name); sub(/^[^ ]* */, "", line)
      out = ""; n = 0
      while (line != "") {
        if (line ~ /^"/) { match(line, /^"[^"]*"?/); arg = substr(line, 2, RLENGTH - 1); sub(/"$/, "", arg) }
        else { match(line, /^[^ ]+/); arg = substr(line, 1, RLENGTH) }
        line = substr(line, RLENGTH + 1); sub(/^ +/, "", line)
        out = out ((n++ && (name == ".B" || name == ".I")) ? " " : "") arg
      }
      return out
    }
    function flush() { if (status != "") print status "\t" text; status = text = "" }
    /^\.SH / { if (inside) flush(); inside = ($0 == ".SH EXIT STATUS"); next }
    !inside { next }
    /^\.TP/ { flush(); expect = 1; next }
    expect && /^\.B [0-9]+$/ { status = $2; expect = 0; next }
    { expect = 0 }
    /^\.(B|I|BR|RB|IR|RI|BI|IB) / { $0 = request_text($0) }
    /^\./ { next }
    {
      gsub(/\\-/, "-"); gsub(/\\f[BIRP]/, ""); gsub(/\\\(aq/, "\047"); gsub(/\\&/, "")
      gsub(/\\e/, "\\")
      text = text (text == "" ? "" : " ") $0
    }
    END { if (inside) flush() }' "$1"
}

even() { sed 's/[[:space:]]\{1,\}/ /g; s/ $//'; }

readme=$(readme_table "$1" | even)
page=$(page_table "$2" | even)
[ -n "$readme" ] || { echo "no exit-status table found in $1"; exit 1; }
[ "$readme" = "$page" ] && exit 0
echo "The README's exit statuses (<) and the manual page's (>) differ:"
diff <(printf '%s\n' "$readme") <(printf '%s\n' "$page")
exit 1
