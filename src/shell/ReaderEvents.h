// The main window's messages as Qt event types, with the numbers they have
// always had, so that logs and tests name the same messages. None carries data:
// posting one from any thread is safe and the sender never waits.
#pragma once

#include <QEvent>

namespace reader_events {

// Sent to a waiting box when its page images are loaded; discarded by the main window.
inline constexpr QEvent::Type WM_PRINTLOADED = static_cast<QEvent::Type>(0x467);
// The page menu's "验证": verify the active tab's seal.
inline constexpr QEvent::Type WM_SEALVERIFY = static_cast<QEvent::Type>(0x468);
// The page menu's "打印": print as the menu item does.
inline constexpr QEvent::Type WM_PRINTDOC = static_cast<QEvent::Type>(0x46A);
// A tab's browser view exists: start the loaders.
inline constexpr QEvent::Type WM_BROWSERCREATED = static_cast<QEvent::Type>(0x8A03);

// Posts `type` to `receiver`; from any thread.
void Post(QObject* receiver, QEvent::Type type);
// Delivers `type` to `receiver` now; on the receiver's thread only.
void Send(QObject* receiver, QEvent::Type type);

}  // namespace reader_events
