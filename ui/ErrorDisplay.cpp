#include "ErrorDisplay.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

std::string ErrorBoxText(const std::string& message)
{
    // Compared as bytes: every byte of a UTF-8 multi-byte character, its lead
    // byte included, is above ".", so such a character always gets the stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void ShowErrorBox(const std::string& message, const std::string& caption)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // Plain text: a message is never markup, whatever characters it holds.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowErrorBoxLater(const std::string& message, const std::string& caption)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [message, caption] { ShowErrorBox(message, caption); });
}
