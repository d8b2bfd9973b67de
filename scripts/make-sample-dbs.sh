#!/usr/bin/env bash
# Makes two databases for a first try of the window, opened in-process (no
# server needed):
#   DIR/source.fdb  a small shop: data in many column types, foreign keys
#                   (DEPARTMENT and EMPLOYEE point at each other), triggers
#                   and a view
#   DIR/target.fdb  the same schema without rows
# Usage: scripts/make-sample-dbs.sh DIR   (an existing database is left alone)
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "Usage: $0 DIR" >&2
    exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
source_db="$dir/source.fdb"
target_db="$dir/target.fdb"
for db in "$source_db" "$target_db"; do
    if [ -e "$db" ]; then
        echo "$db exists; remove it first or choose another folder." >&2
        exit 1
    fi
done
command -v isql-fb >/dev/null || { echo "isql-fb is missing (package firebird3.0-utils)." >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/schema.sql" <<'SQL'
CREATE SEQUENCE SEQ_AUDIT;

CREATE TABLE DEPARTMENT (
    ID          INTEGER NOT NULL PRIMARY KEY,
    NAME        VARCHAR(40) NOT NULL,
    MANAGER_ID  INTEGER
);

CREATE TABLE EMPLOYEE (
    ID             INTEGER NOT NULL PRIMARY KEY,
    FIRST_NAME     VARCHAR(30) NOT NULL,
    LAST_NAME      VARCHAR(30) CHARACTER SET UTF8 NOT NULL,
    DEPARTMENT_ID  INTEGER NOT NULL,
    HIRED          DATE NOT NULL,
    SALARY         NUMERIC(10,2),
    FULL_NAME      COMPUTED BY (FIRST_NAME || ' ' || LAST_NAME),
    CONSTRAINT FK_EMPLOYEE_DEPARTMENT FOREIGN KEY (DEPARTMENT_ID) REFERENCES DEPARTMENT (ID)
);

ALTER TABLE DEPARTMENT ADD CONSTRAINT FK_DEPARTMENT_MANAGER
    FOREIGN KEY (MANAGER_ID) REFERENCES EMPLOYEE (ID);

CREATE TABLE CUSTOMER (
    ID            INTEGER NOT NULL PRIMARY KEY,
    CODE          CHAR(8) NOT NULL UNIQUE,
    NAME          VARCHAR(60) NOT NULL,
    ACTIVE        BOOLEAN DEFAULT TRUE NOT NULL,
    CREDIT_LIMIT  NUMERIC(15,2),
    DISCOUNT      DECIMAL(5,4),
    RATING        SMALLINT,
    LIFETIME_CENTS BIGINT,
    SCORE         FLOAT,
    LATITUDE      DOUBLE PRECISION,
    BORN          DATE,
    CALL_AFTER    TIME,
    CREATED_AT    TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    NOTES         BLOB SUB_TYPE TEXT,
    PICTURE       BLOB SUB_TYPE BINARY
);

CREATE TABLE PRODUCT (
    ID           INTEGER NOT NULL PRIMARY KEY,
    NAME         VARCHAR(50) NOT NULL,
    DESCRIPTION  BLOB SUB_TYPE TEXT,
    PRICE        NUMERIC(9,2) NOT NULL,
    WEIGHT_KG    DOUBLE PRECISION,
    IN_STOCK     BOOLEAN
);

CREATE TABLE ORDERS (
    ID           INTEGER NOT NULL PRIMARY KEY,
    CUSTOMER_ID  INTEGER NOT NULL REFERENCES CUSTOMER (ID),
    EMPLOYEE_ID  INTEGER REFERENCES EMPLOYEE (ID),
    ORDERED_AT   TIMESTAMP NOT NULL,
    STATUS       CHAR(1) DEFAULT 'N' NOT NULL,
    TOTAL        NUMERIC(12,2)
);

CREATE TABLE ORDER_LINE (
    ORDER_ID    INTEGER NOT NULL REFERENCES ORDERS (ID) ON DELETE CASCADE,
    LINE_NO     SMALLINT NOT NULL,
    PRODUCT_ID  INTEGER NOT NULL REFERENCES PRODUCT (ID),
    QUANTITY    INTEGER NOT NULL,
    PRICE       NUMERIC(9,2) NOT NULL,
    PRIMARY KEY (ORDER_ID, LINE_NO)
);

CREATE TABLE AUDIT_LOG (
    ID          BIGINT NOT NULL PRIMARY KEY,
    TABLE_NAME  VARCHAR(31) NOT NULL,
    ROW_ID      INTEGER NOT NULL,
    LOGGED_AT   TIMESTAMP NOT NULL
);

CREATE VIEW ORDER_TOTALS (ORDER_ID, LINES, AMOUNT) AS
    SELECT ORDER_ID, COUNT(*), SUM(QUANTITY * PRICE) FROM ORDER_LINE GROUP BY ORDER_ID;

SET TERM ^ ;
-- Writes one audit row per new order: copied rows must not add more.
CREATE TRIGGER ORDERS_AUDIT FOR ORDERS AFTER INSERT AS
BEGIN
    INSERT INTO AUDIT_LOG (ID, TABLE_NAME, ROW_ID, LOGGED_AT)
    VALUES (NEXT VALUE FOR SEQ_AUDIT, 'ORDERS', NEW.ID, CURRENT_TIMESTAMP);
END^

-- Stamps the order date: copied rows must keep theirs.
CREATE TRIGGER ORDERS_STAMP FOR ORDERS BEFORE INSERT AS
BEGIN
    NEW.ORDERED_AT = CURRENT_TIMESTAMP;
END^

-- Keeps an order's total in step with its lines.
CREATE TRIGGER ORDER_LINE_TOTAL FOR ORDER_LINE AFTER INSERT AS
BEGIN
    UPDATE ORDERS SET TOTAL = COALESCE(TOTAL, 0) + NEW.QUANTITY * NEW.PRICE WHERE ID = NEW.ORDER_ID;
END^
SET TERM ; ^
COMMIT;
SQL

cat >"$work/data.sql" <<'SQL'
SET TERM ^ ;
EXECUTE BLOCK AS
    DECLARE i INTEGER;
    DECLARE j INTEGER;
BEGIN
    i = 1;
    WHILE (i <= 5) DO BEGIN
        INSERT INTO DEPARTMENT (ID, NAME) VALUES (:i, 'Department ' || :i);
        i = i + 1;
    END
    i = 1;
    WHILE (i <= 40) DO BEGIN
        INSERT INTO EMPLOYEE (ID, FIRST_NAME, LAST_NAME, DEPARTMENT_ID, HIRED, SALARY)
        VALUES (:i, 'Name' || :i,
                IIF(MOD(:i, 3) = 0, 'Müller', IIF(MOD(:i, 3) = 1, 'Søndergaard', 'Smith')),
                MOD(:i, 5) + 1, DATE '2015-01-01' + :i * 37, 2500 + :i * 10.25);
        i = i + 1;
    END
    UPDATE DEPARTMENT SET MANAGER_ID = ID * 2;

    i = 1;
    WHILE (i <= 300) DO BEGIN
        INSERT INTO CUSTOMER (ID, CODE, NAME, ACTIVE, CREDIT_LIMIT, DISCOUNT, RATING, LIFETIME_CENTS,
                              SCORE, LATITUDE, BORN, CALL_AFTER, CREATED_AT, NOTES, PICTURE)
        VALUES (:i, 'C' || LPAD(:i, 7, '0'), 'Customer ' || :i, MOD(:i, 7) <> 0,
                IIF(MOD(:i, 4) = 0, NULL, :i * 100.50), MOD(:i, 10) / 100.0000, MOD(:i, 5) - 2,
                :i * CAST(123456789 AS BIGINT), :i / 3.000000, 45.0 + :i / 1000.000000,
                DATE '1950-01-01' + :i * 61, TIME '08:00:00' + MOD(:i, 36) * 900,
                DATEADD(:i HOUR TO TIMESTAMP '2020-01-01 00:00:00'),
                IIF(MOD(:i, 5) = 0, NULL, 'Customer ' || :i || ' notes:' || ASCII_CHAR(10) || LPAD('', MOD(:i, 200), '*')),
                IIF(MOD(:i, 2) = 0, NULL, GEN_UUID() || GEN_UUID()));
        i = i + 1;
    END

    i = 1;
    WHILE (i <= 60) DO BEGIN
        INSERT INTO PRODUCT (ID, NAME, DESCRIPTION, PRICE, WEIGHT_KG, IN_STOCK)
        VALUES (:i, 'Product ' || :i, 'A product that weighs ' || (:i * 0.25) || ' kg.',
                1 + :i * 1.99, :i * 0.25, IIF(MOD(:i, 6) = 0, NULL, MOD(:i, 4) <> 0));
        i = i + 1;
    END

    i = 1;
    WHILE (i <= 1500) DO BEGIN
        INSERT INTO ORDERS (ID, CUSTOMER_ID, EMPLOYEE_ID, ORDERED_AT, STATUS)
        VALUES (:i, MOD(:i, 300) + 1, IIF(MOD(:i, 9) = 0, NULL, MOD(:i, 40) + 1),
                CURRENT_TIMESTAMP, SUBSTRING('NPSD' FROM MOD(:i, 4) + 1 FOR 1));
        j = 1;
        WHILE (j <= MOD(:i, 4) + 1) DO BEGIN
            INSERT INTO ORDER_LINE (ORDER_ID, LINE_NO, PRODUCT_ID, QUANTITY, PRICE)
            VALUES (:i, :j, MOD(:i * :j, 60) + 1, :j * 2, 1 + (MOD(:i * :j, 60) + 1) * 1.99);
            j = j + 1;
        END
        i = i + 1;
    END
END^
SET TERM ; ^
COMMIT;
SQL

make_db() {
    local db=$1
    shift
    {
        echo "CREATE DATABASE '$db' PAGE_SIZE 8192;"
        cat "$@"
    } | isql-fb -q -b -user SYSDBA
}

make_db "$source_db" "$work/schema.sql" "$work/data.sql"
make_db "$target_db" "$work/schema.sql"
echo "Made $source_db (with rows) and $target_db (empty)."
echo "Name them in the window as Source Database and Target Database; user SYSDBA, any password."
