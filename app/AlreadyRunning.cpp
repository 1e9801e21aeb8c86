// The refusal of a second start (see AlreadyRunning.h).
#include "app/AlreadyRunning.h"

#include <QMessageBox>

#include "ui/ProductRegistration.h"

void showAlreadyRunningMessage()
{
    QMessageBox::information(nullptr, ProductRegistration::displayName(), QStringLiteral("请先关闭客户端再试一次！"),
                             QMessageBox::Ok, QMessageBox::NoButton);
}
