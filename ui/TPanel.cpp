/*
 * Sets bevel and focus policy at construction; QFrame does the drawing.
 */
#include "TPanel.h"

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
}
