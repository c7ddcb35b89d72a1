// The main window's messages as Qt event types, with the numbers they have
// always had, so that logs and tests name the same messages. A page view's
// messages carry the key of its tab, and the window acts on that tab alone.
// Posting one from any thread is safe and the sender never waits.
#pragma once

#include <QEvent>
#include <string>

namespace reader_events {

// Sent to a waiting box when its page images are loaded; discarded by the main window.
inline constexpr QEvent::Type WM_PRINTLOADED = static_cast<QEvent::Type>(0x467);
// The page menu's "验证": verify the seal of the view's tab.
inline constexpr QEvent::Type WM_SEALVERIFY = static_cast<QEvent::Type>(0x468);
// The page menu's "打印": print the view's tab as the menu item does.
inline constexpr QEvent::Type WM_PRINTDOC = static_cast<QEvent::Type>(0x46A);
// A tab's browser view exists: start that tab's loaders.
inline constexpr QEvent::Type WM_BROWSERCREATED = static_cast<QEvent::Type>(0x8A03);

// A message about one tab.
class TabEvent : public QEvent {
  public:
    TabEvent(Type type, std::string tabKey) : QEvent(type), m_tabKey(std::move(tabKey)) {}
    const std::string& TabKey() const { return m_tabKey; }

  private:
    std::string m_tabKey;
};

// Posts `type` to `receiver`; from any thread.
void Post(QObject* receiver, QEvent::Type type);
// Posts `type` about the tab `tabKey` to `receiver`; from any thread.
void Post(QObject* receiver, QEvent::Type type, const std::string& tabKey);
// Delivers `type` to `receiver` now; on the receiver's thread only.
void Send(QObject* receiver, QEvent::Type type);

}  // namespace reader_events
