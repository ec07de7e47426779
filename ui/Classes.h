#pragma once

#include <QObject>

#include <functional>

// Every control and the application are Qt objects, so the sender a handler
// receives and the owner a form is made with are plain QObject pointers.
using TObject = QObject;
using TComponent = QObject;

using TNotifyEvent = std::function<void(TObject* Sender)>;
