#!/usr/bin/env bash
# The rooms of the calculator, and which way their includes may go: the
# library includes only itself; the tape engine only itself and apm/apm.h;
# the console layer only itself and apm/apm.h; the program anything. No
# include circle among the program's own headers and sources.
#
# usage: tools/check-rooms.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
# The project's own includes of each file in a room: "file: header" lines.
own_includes() {
    grep -Ho '^#include "[^"]*"' "$1"/*.h "$1"/*.cpp | sed 's/:#include "/: /; s/"$//'
}

check_room() {
    local room=$1 allowed=$2
    local line file header
    while IFS= read -r line; do
        file=${line%%: *}
        header=${line#*: }
        # A name without a folder is the room's own header beside it.
        if [[ $header != */* ]]; then continue; fi
        if ! [[ $header =~ $allowed ]]; then
            echo "$file includes $header: $room may include only what matches $allowed" >&2
            status=1
        fi
    done < <(own_includes "$room")
}

check_room apm '^apm/'
check_room tape '^(tape/|apm/apm\.h$)'
check_room console '^(console/|apm/apm\.h$)'

# A depth-first walk of the program's includes among its own files.
declare -A edges=()
while IFS= read -r line; do
    file=${line%%: *}
    header=${line#*: }
    [[ $header == frontend/* ]] && edges[$file]+="$header "
done < <(own_includes frontend)
declare -A state=()
visit() {
    local node=$1 next
    state[$node]=open
    for next in ${edges[$node]:-}; do
        if [ "${state[$next]:-}" = open ]; then
            echo "include circle through $node and $next" >&2
            status=1
        elif [ -z "${state[$next]:-}" ]; then
            visit "$next"
        fi
    done
    state[$node]=done
}
for node in "${!edges[@]}"; do
    [ -z "${state[$node]:-}" ] && visit "$node"
done

[ $status -eq 0 ] && echo "rooms: includes go only down, no circle"
exit $status
