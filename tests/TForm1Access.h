#pragma once

#include "Mainform.h"

// Reaches the form's private rasters, which only its handlers change, so
// tests can put pictures into the form and see what the handlers left.
struct TForm1Access {
    static TBitmap*& Source(TForm1& form) { return form.SourceBitmap; }
    static TBitmap*& Map(TForm1& form) { return form.MapBitmap; }
    static TMapAnalysis& Analysis(TForm1& form) { return *form.MapAnalysis; }
};
