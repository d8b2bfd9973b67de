/*
 * Implements TDialogs with Qt's boxes, so the main window asks through TDialogs and can be given
 * another implementation instead.
 */
#pragma once

#include "Dialogs.h"

class QWidget;

namespace ui {

// The real boxes, modal over `owner` and titled with its window title.
class TQtDialogs : public TDialogs {
public:
    // Stores only the reference, since the main window passes itself while still being
    // constructed; the owner must outlive this object.
    explicit TQtDialogs(QWidget& owner) : owner_(owner) {}

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowReport(TReportKind kind, const std::string& text, const std::string& details) override;
    bool Confirm(const std::string& question) override;
    bool Login(const std::string& databaseName, std::string& userName,
               std::string& password) override;
    bool EditOptions(report::TRunChoices& choices) override;
    std::string ChooseFile(TFileKind kind, const std::string& current) override;

private:
    QWidget& owner_;
};

}  // namespace ui
