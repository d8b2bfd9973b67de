#include <sys/prctl.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSettings>

#include "WindowArguments.h"
#include "ui/frmZQIBDataPump.h"

namespace {
// As typed: a name given on the command line is bytes of the local encoding.
void fill(QLineEdit& box, const std::optional<std::string>& text) {
    if (text) box.setText(QFile::decodeName(text->c_str()));
}
}  // namespace

int main(int argc, char* argv[]) {
    // A core dump would hold the password typed into the login box.
    ::prctl(PR_SET_DUMPABLE, 0);
    const app::WindowArguments arguments =
        app::ParseWindowArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    const auto* boxes = std::get_if<app::FillBoxes>(&arguments);
    if (!boxes) return app::AnswerWithoutWindow(arguments);

    QApplication application(argc, argv);
    QApplication::setOrganizationName("zqdatapump");
    QApplication::setApplicationName("zqdatapump");
    // The user's own file (~/.config/zqdatapump/zqdatapump.conf).
    QSettings settings;
    ui::TfrmZQIBDataPump frmZQIBDataPump;
    frmZQIBDataPump.UseSettings(&settings);
    // The command line wins over what was kept.
    fill(*frmZQIBDataPump.edtSource, boxes->source);
    fill(*frmZQIBDataPump.edtTarget, boxes->target);
    fill(*frmZQIBDataPump.edtLog, boxes->log);
    frmZQIBDataPump.show();
    return application.exec();
}
