#!/usr/bin/env bash
# Two databases that share a path and a creation time, one seen by the
# server and one by this process (a copy of the first bound over its folder
# in a mount namespace of its own): zqpump copies from one into the other,
# telling them apart by the mark its source attachment shows (or not) in
# the target's monitoring. Needs ZQ_TEST_SERVER=1 and unshare.
# same-path-two-files.sh ZQPUMP
set -euo pipefail
zqpump=$(realpath "$1")
[[ ${ZQ_TEST_SERVER:-0} == 1 ]] || { echo "SKIP: needs the server (ZQ_TEST_SERVER=1)"; exit 0; }
if ! unshare -m true 2>/dev/null; then echo "SKIP: no mount namespaces here"; exit 0; fi
work=$(mktemp -d "${ZQ_TEST_DIR:-/tmp}/zqsamepath.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0777 "$work"
mkdir -m 0777 "$work/seen" "$work/other"
cd "$work"
isql-fb -q <<SQL
CREATE DATABASE '$work/seen/db.fdb' USER SYSDBA;
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY);
COMMIT;
SQL
cp seen/db.fdb other/db.fdb  # the same creation time, another file
echo "INSERT INTO T SELECT 1 FROM RDB\$DATABASE; COMMIT;" | isql-fb -q -user SYSDBA seen/db.fdb
chmod 0666 seen/db.fdb other/db.fdb
export ISC_USER=SYSDBA
password_file=${ZQ_TEST_SYSDBA_PASSWORD_FILE:-/etc/firebird/3.0/SYSDBA.password}
sed -n 's/^ISC_PASSWORD="\(.*\)"/\1/p' "$password_file" >password

# The server reads seen/db.fdb; this process, in its namespace, reaches
# other/db.fdb by the same path.
if ! unshare -m bash -c "mount --bind '$work/other' '$work/seen' && \
    '$zqpump' --password-file password 'localhost:$work/seen/db.fdb' '$work/seen/db.fdb'" \
    >out.txt 2>&1; then
    echo "FAILED: two databases at one path were taken for one"
    cat out.txt
    exit 1
fi
rows=$(echo "SELECT COUNT(*) FROM T;" | isql-fb -q -user SYSDBA other/db.fdb | tr -dc '0-9')
[[ $rows == 1 ]] || { echo "FAILED: the target holds $rows rows, not 1"; exit 1; }

# One file under two names is still one database.
if "$zqpump" --password-file password "localhost:$work/seen/db.fdb" "$work/seen/db.fdb" \
    >out.txt 2>&1; then
    echo "FAILED: one database named twice was copied into itself"
    exit 1
fi
grep -q "are one database" out.txt || { cat out.txt; exit 1; }
echo "passed"
