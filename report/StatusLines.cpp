#include "StatusLines.h"

namespace report {

std::string TableLine(const std::string& sourceTable) { return "Table " + sourceTable; }

std::string SQLLine(const std::string& dbName, const std::string& sql) { return "   SQL " + dbName + ": " + sql; }

std::string ErrorLine(const std::string& message) { return "   ERROR: " + message; }

std::string NoticeLine(const std::string& text) { return "NOTE: " + text; }

std::string RecordsInputLine(std::int32_t records) { return "   " + std::to_string(records) + " records input."; }

std::string RecordsOutputLine(std::int32_t records) {
    return "   " + std::to_string(records) + " records output.";
}

}  // namespace report
