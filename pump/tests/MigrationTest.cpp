// What a migration into a new database needs beyond the copy: CHECKs that
// old rows break.
#include "PumpFixture.h"
#include "SchemaFingerprint.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

class Migration : public PumpFixture {};

// Orders written before the rule "no shipped order for a customer on hold".
const Lines kShop = {"CREATE TABLE CUSTOMER (ID INTEGER NOT NULL PRIMARY KEY, HOLD BOOLEAN)",
                     "CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER_ID INTEGER, SHIPPED BOOLEAN, "
                     "QTY INTEGER)"};
const Lines kShopRows = {"INSERT INTO CUSTOMER VALUES (1, FALSE)", "INSERT INTO CUSTOMER VALUES (2, TRUE)",
                         "INSERT INTO ORDERS VALUES (10, 1, TRUE, 5)", "INSERT INTO ORDERS VALUES (11, 2, TRUE, 5)",
                         "INSERT INTO ORDERS VALUES (12, 2, FALSE, 500)", "INSERT INTO ORDERS VALUES (13, 2, TRUE, 1)"};
const Lines kRules = {
    "ALTER TABLE ORDERS ADD CONSTRAINT NOT_ON_HOLD CHECK (NOT (SHIPPED AND EXISTS (SELECT 1 FROM CUSTOMER C "
    "WHERE C.ID = ORDERS.CUSTOMER_ID AND C.HOLD)))",
    "ALTER TABLE ORDERS ADD CONSTRAINT SMALL_QTY CHECK (QTY < 100)"};

TEST_F(Migration, DeferredChecksLetOldRowsInComeBackAndNameTheRowsThatBreakThem) {
    Make(kShop, kShopRows);
    target->exec(kRules);
    const Lines before = zqtest::SchemaFingerprint(*target);
    ASSERT_EQ(std::count_if(before.begin(), before.end(), [](const std::string& l) { return l.starts_with("check "); }),
              2);
    pump.TableNames() = {"CUSTOMER", "ORDERS"};
    RecordEvents();

    // Without deferring, the rows the rules refuse are left out one by one.
    pump.Execute();
    EXPECT_EQ(target->count("ORDERS"), 1);
    EXPECT_EQ(Events("error ").size(), 3u);

    events.clear();
    auto options = pump.Options();
    pump.SetOptions(options.Include(dpDeferChecks));
    pump.Execute();
    EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
    EXPECT_EQ(target->count("ORDERS"), 4);
    EXPECT_EQ(zqtest::SchemaFingerprint(*target), before);
    EXPECT_EQ(Events("notice CHECK "),
              (Lines{"notice CHECK NOT_ON_HOLD on ORDERS: 2 row(s) break it; first: ID=11; ID=13",
                     "notice CHECK SMALL_QTY on ORDERS: 1 row(s) break it; first: ID=12"}));
    // Back in force for new rows.
    EXPECT_THROW(target->exec("INSERT INTO ORDERS VALUES (14, 1, FALSE, 1000)"), ib::Exception);
}

}  // namespace
}  // namespace pumptest
