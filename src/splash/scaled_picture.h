#pragma once
#include <windows.h>
#include <gdiplus.h>

#include "splash/splash_layout.h"

// The splash picture resampled once, as the paint would draw it into `drawn`, onto a
// transparent PARGB layer that reaches from the client area's origin to just past
// the lower right corner of `drawn`. Drawn at (0, 0) at its own size, the layer puts
// the same pixels on the off-screen bitmap as drawing the picture into `drawn`
// would, without resampling it again. Null when the picture is null or the layer
// cannot be made. The caller owns the result.
Gdiplus::Bitmap* ScalePicture(Gdiplus::GpImage* picture, const SplashRect& drawn);
