#!/usr/bin/env bash
# Checks the include rules of src/:
#  - only src/app/ includes the shell ("app/...");
#  - src/common/ builds on src/platform/ alone;
#  - operating-system headers are used only in src/platform/;
#  - recording stand-ins live in tests/support/, not in src/;
#  - the process-wide settings store (`UserDefaults::standard()`) is reached
#    only where the application is put together: everything else is handed
#    the store of its application instance.
# Prints every offending line and fails when there is one.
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


exit $status
