#!/bin/sh
# The manual page's EXIT STATUS lists the statuses of the README's table, no
# more and no fewer: the two are kept by hand.
# Usage: manual_test.sh README MANPAGE
readme=$(sed -n 's/^| \([0-9][0-9]*\) |.*/\1/p' "$1" | sort -n | tr '\n' ' ')
page=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /s/^\.B \([0-9][0-9]*\)$/\1/p' "$2" | sort -n | tr '\n' ' ')
[ -n "$readme" ] && [ "$readme" = "$page" ] && exit 0
echo "README statuses: $readme; manual page statuses: $page"
exit 1
