#pragma once

#include <QSize>

// The zooms the keys and the wheel step through: natural size, and larger
// or smaller by about a half at a time, from 1/16 to 16.
double StepZoom(double zoom, int steps);

// The zoom at which a picture of `picture` pixels fits wholly into `room`;
// 1 for an empty picture or room.
double FitZoom(QSize picture, QSize room);
