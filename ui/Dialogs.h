#pragma once

#include <string>

namespace ui {

// The modal boxes a command may show. The window asks for them only through
// this seam, so tests can answer them without a person.
class TDialogs {
public:
    virtual ~TDialogs() = default;

    // A plain message box; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The box for an error that ended a command.
    virtual void ShowError(const std::string& text) = 0;
    // The database login dialog for `databaseName`, started with `userName`
    // and an empty password. True with the typed texts in `userName` and
    // `password`; false on cancel, leaving both unchanged.
    virtual bool Login(const std::string& databaseName, std::string& userName,
                       std::string& password) = 0;
};

}  // namespace ui
