// The wait cursor for as long as the module works between dialogs: checking
// and painting full-size page images takes a noticeable while.
#pragma once

#include <QApplication>

class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
