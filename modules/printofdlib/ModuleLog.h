// Why PrintOFD failed, in the program's log: the result alone says little.
#pragma once

#include <QString>

#include "support/Log.h"

// Logs "printofdlib.so PrintOFD失败：" + `reason` and returns `result`.
inline int Failed(int result, const QString& reason) noexcept {
    try {
        WriteLog("printofdlib.so PrintOFD失败：" + reason.toStdString());
    } catch (...) {
    }
    return result;
}
