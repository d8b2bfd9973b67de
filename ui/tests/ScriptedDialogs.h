#pragma once
// Answers the window's message boxes and login dialogs from a script, so no
// test waits for a person, and records what was asked.

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/Dialogs.h"

namespace uitest {

struct TLoginAnswer {
    bool ok = true;
    std::string userName;
    std::string password;
};

struct TLoginRequest {
    std::string databaseName;
    std::string userNameShown;  // what the dialog started with
};

class TScriptedDialogs : public ui::TDialogs {
public:
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (whileMessageShown) whileMessageShown(text);
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    // Recorded among `messages` too (a failed run's among `errors`), so a
    // test of the text reads one list.
    void ShowReport(TReportKind kind, const std::string& text,
                    const std::string& details) override {
        reports.push_back({kind, text, details});
        if (kind == TReportKind::Error)
            ShowError(text);
        else
            ShowMessage(text);
    }
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        return confirmAnswer;
    }
    bool EditOptions(report::TRunChoices& choices) override {
        if (!editOptions) return false;
        editOptions(choices);
        return true;
    }
    std::string ChooseFile(TFileKind kind, const std::string& current) override {
        filesAsked.push_back({kind, current});
        return chosenFile;
    }
    bool Login(const std::string& databaseName, std::string& userName,
               std::string& password) override {
        logins.push_back({databaseName, userName});
        if (answers.empty())
            return false;  // an unplanned login is cancelled; the test sees it in `logins`
        TLoginAnswer answer = answers.front();
        answers.pop_front();
        if (!answer.ok) return false;
        userName = answer.userName;
        password = answer.password;
        return true;
    }

    std::deque<TLoginAnswer> answers;
    std::vector<TLoginRequest> logins;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    struct TReport {
        TReportKind kind;
        std::string text;
        std::string details;
    };
    std::vector<TReport> reports;
    std::vector<std::string> questions;
    // What each file dialog was asked for, and what it answers (empty: cancel).
    std::vector<std::pair<TFileKind, std::string>> filesAsked;
    std::string chosenFile;
    bool confirmAnswer = true;
    // What "OK" in the options dialog sets; none: the dialog is cancelled.
    std::function<void(report::TRunChoices&)> editOptions;
    // Runs while a message box is "up", e.g. to look at the window then.
    std::function<void(const std::string&)> whileMessageShown;
};

}  // namespace uitest
