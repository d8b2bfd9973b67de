#include <QApplication>

#include "ui/frmZQIBDataPump.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    ui::TfrmZQIBDataPump frmZQIBDataPump;
    frmZQIBDataPump.show();
    return application.exec();
}
