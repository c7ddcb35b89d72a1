#include "ReaderEvents.h"

#include <QCoreApplication>

namespace reader_events {

void Post(QObject* receiver, QEvent::Type type) {
    QCoreApplication::postEvent(receiver, new QEvent(type));
}

void Send(QObject* receiver, QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace reader_events
