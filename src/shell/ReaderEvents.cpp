#include "ReaderEvents.h"

#include <QCoreApplication>

namespace reader_events {

void Post(QObject* receiver, QEvent::Type type) {
    QCoreApplication::postEvent(receiver, new QEvent(type));
}

}  // namespace reader_events
