#pragma once
// A run as a front end made it, in a text the target's record keeps while
// the run is unfinished, so that a later run can finish it with the same
// choices (zqpump --resume, the window's offer to finish).

#include <string>
#include <utility>
#include <vector>

#include "RunChoices.h"

namespace report {

struct TRunRecipe {
    TRunChoices Choices;
    std::vector<std::string> Tables;  // as chosen; none: every user table of the source
    std::vector<std::pair<std::string, std::string>> Filters;  // table, condition
    std::vector<std::pair<std::string, std::string>> Renames;  // source table, target table
};

// One "name=value" line a setting, a value's backslashes and line breaks
// escaped. What belongs to the login or the machine that runs (TrustRecord,
// the journal folder, a path of that machine) and the statements listed are
// not the run's and stay out.
std::string DescribeRun(const TRunRecipe& recipe);
// The recipe DescribeRun wrote; raises ib::Exception naming the first line it
// does not know (another version's text), or a choice ChoicesProblem
// refuses, so that nothing runs on a guess.
TRunRecipe ReadRun(const std::string& text);

}  // namespace report
