# Used by scripts/check-layering.sh. Prints "file:line name length" for every top-level
# function definition longer than LIMIT lines: a definition starts at column 0 with a line
# that holds "(" and is no namespace, class, struct, enum or union; it ends at the next
# "}" in column 0.
FNR == 1 { infn = 0 }
{
    if (!infn) {
        if ($0 ~ /^[A-Za-z_~].*\(.*/ && $0 !~ /^(namespace|class|struct|enum|union|extern|template|typedef|using|#)/ ) {
            sig = $0; start = FNR
            if ($0 ~ /\{[[:space:]]*$/) { infn = 1 }
            else { pending = 1 }
            next
        }
        if (pending) {
            if ($0 ~ /^[[:space:]]*\{[[:space:]]*$/ || $0 ~ /\)[[:space:]]*(const)?[[:space:]]*(override)?[[:space:]]*(noexcept)?[[:space:]]*\{[[:space:]]*$/ || $0 ~ /^[[:space:]]*:/ ) {
                if ($0 ~ /\{[[:space:]]*$/) { infn = 1; pending = 0 }
                next
            }
            if ($0 ~ /;[[:space:]]*$/ || $0 ~ /^$/) pending = 0
            next
        }
    } else if ($0 ~ /^}/) {
        len = FNR - start + 1
        if (len > LIMIT) {
            name = sig; sub(/\(.*/, "", name); n = split(name, parts, /[[:space:]*&]+/); name = parts[n]
            printf "%s:%d %s %d\n", FILENAME, start, name, len
        }
        infn = 0
    }
}
