#include "ReaderEvents.h"

#include <QCoreApplication>

namespace reader_events {

void Post(QObject* receiver, QEvent::Type type) {
    QCoreApplication::postEvent(receiver, new QEvent(type));
}

void Post(QObject* receiver, QEvent::Type type, const std::string& tabKey) {
    QCoreApplication::postEvent(receiver, new TabEvent(type, tabKey));
}

void Send(QObject* receiver, QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace reader_events
