// The copy order and the cycle report over plain lists, without a database:
// a table of cases, each a few tables with the parents their keys refer to.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "pump/TableOrder.h"

namespace {

using pump::EDependencyError;
using pump::OrderTables;

const std::string kCycle = "Circular dependency detected between the following tables:\r";

struct OrderCase {
    const char* name;
    ib::TStringList tables;                          // in the caller's order
    std::map<std::string, ib::TStringList> parents;  // a table's key targets; others have none
    ib::TStringList order;                           // expected; empty when `error` is set
    std::string error;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name << " (" << c.tables.CommaText() << ")";
}

// A case's name as a test name: "two-table cycle" is TwoTableCycle.
std::string TestName(const testing::TestParamInfo<OrderCase>& info) {
    std::string name;
    bool wordStarts = true;
    for (const char* c = info.param.name; *c; ++c) {
        const unsigned char letter = static_cast<unsigned char>(*c);
        if (letter == '\'') continue;  // "caller's" is one word
        if (!std::isalnum(letter)) {
            wordStarts = true;
            continue;
        }
        name += static_cast<char>(wordStarts ? std::toupper(letter) : letter);
        wordStarts = false;
    }
    return name;
}

const OrderCase kCases[] = {
    {"chain, children first", {"C", "B", "A"}, {{"C", {"B"}}, {"B", {"A"}}}, {"A", "B", "C"}, ""},
    {"diamond",
     {"D", "B", "C", "A"},
     {{"D", {"B", "C"}}, {"B", {"A"}}, {"C", {"A"}}},
     {"A", "B", "C", "D"},
     ""},
    {"independent tables keep the caller's order", {"Z", "M", "A"}, {}, {"Z", "M", "A"}, ""},
    {"parents outside the chosen tables do not hold a table back",
     {"B", "A"},
     {{"B", {"A", "X"}}, {"A", {"Y"}}},
     {"A", "B"},
     ""},
    {"parents named in another letter case", {"b", "a"}, {{"b", {"A"}}}, {"a", "b"}, ""},
    {"two-table cycle", {"B", "A", "C"}, {{"A", {"B"}}, {"B", {"A"}}}, {}, kCycle + "B,A"},
    {"three-table cycle names its tables, not the one waiting on it",
     {"W", "P", "Q", "R"},
     {{"W", {"P"}}, {"P", {"R"}}, {"Q", {"P"}}, {"R", {"Q"}}},
     {},
     kCycle + "P,Q,R"},
    {"a waiting table in a two-table cycle with an unchosen one is named",
     {"C", "A", "B"},
     {{"A", {"B"}}, {"B", {"A"}}, {"C", {"A", "X"}}, {"X", {"C"}}},
     {},
     kCycle + "C,A,B"},
    {"names that need quotes are quoted",
     {"A", "D D"},
     {{"A", {"D D"}}, {"D D", {"A"}}},
     {},
     kCycle + "A,\"D D\""},
};

class OrderTablesCase : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderTablesCase, OrdersParentsFirstOrNamesTheCycle) {
    const OrderCase& c = GetParam();
    auto parentsOf = [&](const std::string& table) {
        auto found = c.parents.find(table);
        return found == c.parents.end() ? ib::TStringList{} : found->second;
    };
    try {
        ib::TStringList order;
        for (int i : OrderTables(c.tables, parentsOf)) order.Add(c.tables[i]);
        EXPECT_TRUE(c.error.empty()) << "ordered " << order.CommaText();
        EXPECT_EQ(order, c.order);
    } catch (const EDependencyError& e) {
        EXPECT_EQ(e.Message, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderTablesCase, testing::ValuesIn(kCases), TestName);

// The report names each table by the caller's name for it (the source's,
// where the target's are ordered).
TEST(OrderTables, NamesTheTablesOnACycleByTheCallersNames) {
    const ib::TStringList targets{"T_A", "T_B"}, sources{"S_A", "S_B"};
    auto parentsOf = [](const std::string& table) {
        return table == "T_A" ? ib::TStringList{"T_B"} : ib::TStringList{"T_A"};
    };
    try {
        OrderTables(targets, parentsOf, sources);
        FAIL();
    } catch (const EDependencyError& e) {
        EXPECT_EQ(e.Message, kCycle + "S_A,S_B");
    }
}

TEST(OrderTables, ATableListedTwiceIsNamed) {
    EXPECT_NO_THROW(pump::RequireDistinctTables({"A", "B"}));
    try {
        pump::RequireDistinctTables({"A", "B", "a"});
        FAIL();
    } catch (const EDependencyError& e) {
        EXPECT_EQ(e.Message, "Table a is listed more than once");
    }
}

}  // namespace
