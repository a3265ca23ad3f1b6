#pragma once

#include <QFont>

// The windows were laid out in pixels for an 8-point sans serif (11 pixels
// high) and the About text for a 10-point Arial (13 pixels high). Liberation
// Sans has Arial's metrics, so both keep the sizes given here; pixel sizes
// keep the fixed layout independent of the screen's DPI setting.
QFont FormFont();
QFont MemoFont();

// Loads the pictures of the windows into Qt's resource system.
void InitAppResources();

// The look the fixed layout was checked with, and the program's icon.
void ApplyAppearance();
