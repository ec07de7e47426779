#include "TButton.h"

#include "TApplication.h"

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        if (Application)
            Application->Dispatch(OnClick, this);
    });
}
