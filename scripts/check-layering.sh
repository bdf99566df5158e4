#!/usr/bin/env bash
# Checks the include rules of src/:
#  - only src/app/ includes the shell ("app/...");
#  - src/common/ builds on src/platform/ alone;
#  - operating-system headers are used only in src/platform/;
#  - recording stand-ins live in tests/support/, not in src/;
#  - the process-wide settings store (`UserDefaults::standard()`) is reached
#    only where the application is put together: everything else is handed
#    the store of its application instance.
# Prints every offending line and fails when there is one. Then warns at
# functions over 120 lines and files over 900 lines that are not listed as
# known exceptions.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
report() {
    local rule=$1 hits=$2
    if [[ -n "$hits" ]]; then
        echo "layering: $rule"
        echo "$hits" | sed 's/^/  /'
        status=1
    fi
}

sources() {
    find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.mm' \) "$@"
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*'

report 'the shell ("app/...") is included outside src/app/' \
    "$(sources -not -path 'src/app/*' -print0 | xargs -0 -r grep -HnE "${include_re}[\"<]app/" || true)"

report 'src/common/ includes something other than common/ and platform/' \
    "$(sources -path 'src/common/*' -print0 |
        xargs -0 -r grep -HnE "${include_re}\"" | grep -vE "#[[:space:]]*include[[:space:]]*\"(common|platform)/" || true)"

os_headers='sys/stat\.h|unistd\.h|sys/mman\.h|fcntl\.h|dirent\.h'
report 'operating-system headers are included outside src/platform/' \
    "$(sources -not -path 'src/platform/*' -print0 |
        xargs -0 -r grep -HnE "${include_re}[<\"](${os_headers})[>\"]" || true)"

report 'a recording stand-in is declared in src/ (it belongs in tests/support/)' \
    "$(sources -print0 | xargs -0 -r grep -HnE '^[[:space:]]*(class|struct)[[:space:]]+Recording[A-Z]' || true)"

# Where the application is put together: the program's start and the controller
# that falls back to the process's container and store when given none.
composition_root='src/app/ApplicationMain.cpp|src/app/ContainerVC.cpp'
report 'the process-wide settings store is reached outside the composition root' \
    "$(sources -not -path 'src/platform/*' -print0 |
        xargs -0 -r grep -HnE 'UserDefaults::standard\(\)' | grep -vE "^(${composition_root}):" || true)"

if [[ $status -eq 0 ]]; then echo "layering: ok"; fi

# Size warnings (they never fail the check): a function over 120 lines or a
# file over 900 lines is a unit to cut along its seams. The ones of today are
# listed here with the reason they are still long; cut one, take it off.
max_function_lines=120
max_file_lines=900
known_long=(
    # files
    # functions
    'src/platform/ui/Symbols.cpp:symbols|a table of the drawn symbols'
)
is_known() {
    local what=$1 entry
    for entry in "${known_long[@]}"; do
        [[ "${entry%%|*}" == "$what" ]] && return 0
    done
    return 1
}
known_count=0
while read -r lines file; do
    [[ "$file" == total ]] && continue
    (( lines > max_file_lines )) || continue
    if is_known "$file"; then known_count=$((known_count + 1)); continue; fi
    echo "size: warning: $file has $lines lines (over $max_file_lines)"
done < <(sources -print0 | xargs -0 -r wc -l)
while read -r where name lines; do
    file=${where%%:*}
    if is_known "$file:$name"; then known_count=$((known_count + 1)); continue; fi
    echo "size: warning: $where $name has $lines lines (over $max_function_lines)"
done < <(find src -type f \( -name '*.cpp' -o -name '*.cc' \) -print0 | sort -z |
             xargs -0 -r awk -v LIMIT="$max_function_lines" -f scripts/long-functions.awk)
echo "size: $known_count known long units (listed in scripts/check-layering.sh with their reasons)"
exit $status
