// One reader per user. The first start listens on a local socket named after
// the program and the user; a second start sends its command-line path there
// (the path's bytes and a terminating zero), waits until the running reader has
// handled it (opened the file, which may take a service call) and then ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <optional>

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // "lqreader-" + the user name. The socket lives in the temporary folder.
    static QString ServerName();

    // Hands `path` to a running reader. True when one took it; false when none
    // answers (this process is to become the reader).
    static bool HandOver(const QByteArray& path, int timeoutMs = 120000);

    // Listens for hand-overs; `handle` runs on the main thread for each path,
    // and the sender is answered once it returns. False when listening failed
    // because another reader has just started listening.
    bool Listen(std::function<void(const QByteArray& path)> handle);

  private:
    void Accept();

    QLocalServer m_server;
    std::function<void(const QByteArray&)> m_handle;
};
