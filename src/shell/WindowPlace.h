// The main window's size, place and maximised state, kept in [WINDOW] of the
// settings from one start to the next.
#pragma once

#include <QSize>

class QMainWindow;
struct AppState;

// Shows `window` where it was when the reader last closed (maximised, the
// default, or at its last size and place), kept on a screen; the first time
// at `firstSize`, centred.
void ShowAtLastPlace(QMainWindow& window, const AppState& app, QSize firstSize);

// Keeps where `window` is now, its size before it was maximised included.
void SaveWindowPlace(const QMainWindow& window, const AppState& app);
