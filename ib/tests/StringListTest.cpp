/*
 * Pins down the string list's lookups, copying and comma text; each test builds its own lists, so
 * none depends on another.
 */
#include <gtest/gtest.h>

#include "ib/StringList.h"

namespace {

TEST(StringList, KeepsOrderAndRepeatsAndFindsWithoutCase) {
    ib::TStringList list{"Orders", "ITEMS", "orders"};
    EXPECT_EQ(list.Count(), 3);
    // Items 0 and 2 both match; the first wins.
    EXPECT_EQ(list.IndexOf("ORDERS"), 0);
    EXPECT_EQ(list.IndexOf("items"), 1);
    EXPECT_EQ(list.IndexOf("ORDER"), -1);
}

TEST(StringList, AssignCopiesWithoutSharing) {
    ib::TStringList a{"A", "B"}, b;
    b.Assign(a);
    // Changing the source after the copy would expose shared storage.
    a.Add("C");
    EXPECT_EQ(b, (ib::TStringList{"A", "B"}));
}

TEST(StringList, ValuesReadsNameValuePairs) {
    ib::TStringList params{"user_name=SYSDBA", "password=a=b", "password=second"};
    EXPECT_EQ(params.Values("USER_NAME"), "SYSDBA");
    // Only the first "=" splits, and the earlier duplicate wins.
    EXPECT_EQ(params.Values("password"), "a=b");
    EXPECT_EQ(params.Values("role"), "");
}

TEST(StringList, CommaTextQuotesWhatNeedsIt) {
    struct Case {
        ib::TStringList list;
        std::string text;
    };
    // A lone empty string is quoted to differ from an empty list; inner quotes are doubled.
    const Case cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"A", "B"}, "A,B"},
        {{"A", "", "B"}, "A,,B"},
        {{"MY TABLE", "X"}, "\"MY TABLE\",X"},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.list.CommaText(), c.text);
}

}  // namespace
