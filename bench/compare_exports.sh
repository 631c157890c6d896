# Sourced by the *_export_same_bytes.sh scripts: their server and work
# folder, and the comparison of what two builds exported.
#
#   same_bytes_start PREFIX        with DBTEST_ROOT, the port and
#                                  PELORIX_SERVERS set: makes $work
#                                  (/tmp/PREFIX.XXXXXX), starts the server when
#                                  it does not run (and stops it at the end),
#                                  and takes its settings into the environment;
#                                  KEEP=1 leaves $work for a look
same_bytes_start() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    chmod 755 "$work"
    started=
    "$here/scripts/servers.sh" status >/dev/null 2>&1 || started=1
    trap same_bytes_stop EXIT INT TERM
    "$here/scripts/servers.sh" up >/dev/null
    eval "$("$here/scripts/servers.sh" env)"
}
same_bytes_stop() {
    [ -n "$started" ] && { "$here/scripts/servers.sh" down >/dev/null 2>&1 || true; }
    if [ -n "${KEEP:-}" ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}

# Compares what two builds exported. For each PAGE, $WORK/baseline-PAGE and $WORK/current-PAGE are the
# folders of the two exports (their dbf/ and out.txt), and
# $WORK/{baseline,current}-PAGE.log their sqlerror.log without the time of
# day that starts each line.
#
#   compare_exports WORK PAGE...   prints what is the same, says on standard
#                                  error what differs; returns 1 when anything does
compare_exports() {
    cmp_work=$1
    shift
    cmp_status=0
    for page in "$@"; do
        [ -n "$(ls "$cmp_work/baseline-$page/dbf" 2>/dev/null)" ] ||
            { echo "nothing was exported ($page)" >&2; cmp_status=1; }
        for f in "$cmp_work/baseline-$page"/dbf/*; do
            [ -f "$f" ] || continue
            name=$(basename "$f")
            if cmp "$f" "$cmp_work/current-$page/dbf/$name"; then
                echo "same bytes ($page): $name ($(wc -c <"$f") bytes)"
            else
                cmp_status=1
            fi
        done
        # What each export reported: the counts of asterisks, coerced
        # logicals, replaced characters, empty dates...
        if cmp -s "$cmp_work/baseline-$page.log" "$cmp_work/current-$page.log" &&
            cmp -s "$cmp_work/baseline-$page/out.txt" "$cmp_work/current-$page/out.txt"; then
            echo "same report ($page): sqlerror.log ($(wc -l <"$cmp_work/current-$page.log") lines) and output"
        else
            echo "the reports differ ($page):" >&2
            diff "$cmp_work/baseline-$page.log" "$cmp_work/current-$page.log" >&2 || true
            diff "$cmp_work/baseline-$page/out.txt" "$cmp_work/current-$page/out.txt" >&2 || true
            cmp_status=1
        fi
    done
    return $cmp_status
}
