// Waiting in a Qt program without sleeping between looks.
//
// QTest::qWaitFor sleeps 10 ms between rounds of events. Chromium's work on the
// main thread (Qt WebEngine runs it from Qt's event loop) is a long chain of
// short tasks, each then waiting for the next round: a page that loads in
// 50 ms in the program takes seconds. An event loop wakes as soon as anything
// arrives.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the event loop until `done` holds, looking every 2 ms; false when
// `timeoutMs` passes first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    look.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
