#pragma once
// The status lines a run produces, the same in the window, the command line
// and the log file.

#include <cstdint>
#include <string>

namespace report {

std::string TableLine(const std::string& sourceTable);                  // "Table ORDERS"
std::string SQLLine(const std::string& dbName, const std::string& sql);  // "   SQL dbsTarget: ..."
std::string ErrorLine(const std::string& message);                       // "   ERROR: ..."
std::string NoticeLine(const std::string& text);                          // "NOTE: ..."
std::string RecordsInputLine(std::int32_t records);                      // "   12 records input."
std::string RecordsOutputLine(std::int32_t records);                     // "   12 records output."

}  // namespace report
