#pragma once

#include <string>

#include "report/RunChoices.h"

namespace ui {

// The modal boxes a command may show. The window asks for them only through
// this seam, so tests can answer them without a person.
class TDialogs {
public:
    enum class TReportKind { Information, Warning, Error };
    // A database to open, or a log file to write (that need not exist).
    enum class TFileKind { Database, Log };

    virtual ~TDialogs() = default;

    // A plain message box; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The box for an error that ended a command.
    virtual void ShowError(const std::string& text) = 0;
    // The box at the end of a run, which ended well, not whole, or failed:
    // `text` with the icon of `kind`, and `details` (the run's status lines)
    // behind "Show Details...".
    virtual void ShowReport(TReportKind kind, const std::string& text,
                            const std::string& details) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Confirm(const std::string& question) = 0;
    // The database login dialog for `databaseName`, started with `userName`
    // and an empty password. True with the typed texts in `userName` and
    // `password`; false on cancel, leaving both unchanged.
    virtual bool Login(const std::string& databaseName, std::string& userName,
                       std::string& password) = 0;
    // The run's further choices (character sets, transfer path, commit
    // interval, ...), edited in place; false on cancel, leaving them unchanged.
    virtual bool EditOptions(report::TRunChoices& choices) = 0;
    // A file picked in the platform's file dialog, which starts where
    // `current` (a path as typed) lies; empty on cancel.
    virtual std::string ChooseFile(TFileKind kind, const std::string& current) = 0;
};

}  // namespace ui
