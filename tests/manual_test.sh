#!/usr/bin/env bash
# The manual page's EXIT STATUS says what the README's table in SECTION says,
# status by status and word for word: the two are kept by hand, and the
# package's reader sees only the page. Markup is dropped and spacing evened
# out before they are compared, so that each may lay its words out its own
# way. The page's footer names VERSION, as the README sends readers there for
# it.
# Usage: manual_test.sh README SECTION MANPAGE VERSION
set -u

# "STATUS<TAB>meaning" for each row of the table in the README's SECTION.
readme_table() {
  awk -v section="## $2" '
    /^## / { inside = ($0 == section) }
    inside && /^\| / && !/^\| *status *\|/ {
      line = $0
      sub(/^\| */, "", line); sub(/ *\| *$/, "", line)
      status = line; sub(/ *\|.*/, "", status)
      sub(/^[^|]*\| */, "", line)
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
    expect && /^\.B / { status = request_text($0); expect = 0; next }
    # A paragraph after the entries is none of theirs.
    /^\.(PP|P|LP)$/ { flush(); next }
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

failures=0
grep -q "^\.TH .* \"Tamsa $4\"" "$3" ||
  { echo "$3 names no Tamsa $4 in its footer: $(grep '^\.TH' "$3")"; failures=1; }
readme=$(readme_table "$1" "$2" | even)
page=$(page_table "$3" | even)
if [ -z "$readme" ]; then
  echo "no exit-status table found in section \"$2\" of $1"
  failures=1
elif [ "$readme" != "$page" ]; then
  echo "The README's exit statuses (<) and the manual page's (>) differ:"
  diff <(printf '%s\n' "$readme") <(printf '%s\n' "$page")
  failures=1
fi
exit "$failures"
