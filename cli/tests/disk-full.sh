#!/usr/bin/env bash
# A target on a full disk (a small filesystem in a mount namespace of its
# own): the run ends at the first failure with one message that names it,
# on every path, instead of offering every row as a row's error, falling
# back to another path, or showing a later error (the commit of the
# transaction the failure invalidated) first.
# disk-full.sh ZQPUMP
set -euo pipefail
zqpump=$(realpath "$1")
if ! unshare -m true 2>/dev/null; then echo "SKIP: no mount namespaces here"; exit 0; fi
work=$(mktemp -d "${ZQ_TEST_DIR:-/tmp}/zqdiskfull.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
isql-fb -q <<SQL
CREATE DATABASE '$work/source.fdb' USER SYSDBA;
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(1000));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < 20000) DO BEGIN INSERT INTO T VALUES (:I, LPAD('', 1000, UUID_TO_CHAR(GEN_UUID()))); I = I + 1; END
END^
SET TERM ; ^
COMMIT;
SQL
mkdir small
for path in server blocks rows; do
    status=0
    timeout 120 unshare -m bash -c "
        mount -t tmpfs -o size=4m tmpfs '$work/small' &&
        echo \"CREATE DATABASE '$work/small/target.fdb' USER SYSDBA;
              CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(1000)); COMMIT;\" |
            isql-fb -q &&
        '$zqpump' --transfer $path source.fdb small/target.fdb" >out.txt 2>&1 || status=$?
    if [[ $status == 0 || $status == 124 ]]; then
        echo "FAILED ($path): exit $status on a full disk"
        tail -5 out.txt
        exit 1
    fi
    errors=$(grep -c -i "error" out.txt || true)
    if ((errors > 3)); then
        echo "FAILED ($path): $errors lines of errors, one run"
        head -5 out.txt
        exit 1
    fi
    # The first thing said of the failure is the full disk, with the file.
    first=$(grep -m1 "^zqpump:" out.txt || true)
    said="zqpump: the run failed: The target's disk is full: the engine could not write "
    if [[ $first != "$said"*"/small/target.fdb. "* ]]; then
        echo "FAILED ($path): the first message does not name the full disk: $first"
        cat out.txt
        exit 1
    fi
    grep -q "No space left on device" out.txt || { echo "FAILED ($path): the engine's words are gone"; cat out.txt; exit 1; }
    if grep -q "server's own copy failed" out.txt; then
        echo "FAILED ($path): another path took over on a full disk"
        cat out.txt
        exit 1
    fi
done
echo "passed"
