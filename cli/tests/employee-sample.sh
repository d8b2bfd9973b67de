#!/usr/bin/env bash
# Firebird's employee sample copied whole into an empty clone of its schema
# by zqpump, one table at a time and two and three at once, on every path,
# embedded and (with ZQ_TEST_SERVER=1) through the local server: every table
# identical to the source (--verify), and the target's schema as it was.
# The sample's own SALES rows break its CHECK INTEG_80 (ship dates before
# order dates), so every run names them and ends with exit status 3 (not
# everything as the target's rules ask).
# employee-sample.sh ZQPUMP
set -euo pipefail
zqpump=$(realpath "$1")
examples=/usr/share/doc/firebird3.0-common-doc/examples/employee.sql.gz
[[ -f $examples ]] || { echo "SKIP: $examples is missing (package firebird3.0-examples)"; exit 0; }
work=$(mktemp -d "${ZQ_TEST_DIR:-/tmp}/zqemployee.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0777 "$work"
cd "$work"
zcat "$examples" | isql-fb -q >/dev/null
gbak -b -m employee.fdb schema.fbk -user SYSDBA
gbak -c schema.fbk empty.fdb -user SYSDBA

# A database's schema as isql extracts it, without its file name, the
# generators' values (--sync-generators sets them) or the tool's own record.
schema() {  # DATABASE [ISQL-ARGS...]
    local database=$1
    shift
    isql-fb -x "$@" "$database" |
        sed -e '/CREATE DATABASE/d' -e '/^CREATE TABLE ZQDATAPUMP\$PENDING/,/);$/d' \
            -e 's/ START WITH -\{0,1\}[0-9]*;$/;/' |
        grep -v 'ZQDATAPUMP\$PENDING' | cat -s
}
schema empty.fdb >schema-before.txt

runs=0
copy() {  # SOURCE TARGET-FILE TARGET-NAME ARGS...
    local source=$1 file=$2 target=$3
    shift 3
    cp empty.fdb "$file"
    chmod 0666 "$file"
    local status=0
    "$zqpump" --defer-checks --sync-generators --verify --log run.log "$@" \
        "$source" "$target" >out.txt 2>&1 || status=$?
    if [[ $status != 3 ]] || ! grep -q "CHECK INTEG_80 on SALES: 3 row(s) break it" out.txt ||
        grep -q "Verify.*differs" out.txt; then
        echo "FAILED (exit $status): zqpump $* $source $target"
        grep -v "identical" out.txt | head -20
        exit 1
    fi
    if ! schema "$target" "${login[@]}" | diff schema-before.txt - >schema-diff.txt; then
        echo "FAILED (the target's schema changed): zqpump $* $source $target"
        head -20 schema-diff.txt
        exit 1
    fi
    runs=$((runs + 1))
}
login=()
for parallel in 1 2 3; do
    for path in server blocks rows; do
        copy employee.fdb target.fdb target.fdb --parallel "$parallel" --transfer "$path"
    done
done
if [[ ${ZQ_TEST_SERVER:-0} == 1 ]]; then
    chmod 0666 employee.fdb
    export ISC_USER=SYSDBA
    password_file=${ZQ_TEST_SYSDBA_PASSWORD_FILE:-/etc/firebird/3.0/SYSDBA.password}
    sed -n 's/^ISC_PASSWORD="\(.*\)"/\1/p' "$password_file" >password
    login=(-user SYSDBA -password "$(cat password)")
    for parallel in 2 3; do
        for path in server blocks; do
            copy "localhost:$work/employee.fdb" target.fdb "localhost:$work/target.fdb" \
                --password-file password --parallel "$parallel" --transfer "$path"
        done
    done
fi
echo "$runs passed, 0 failed"
