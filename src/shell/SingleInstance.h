// One reader per user. The first start listens on a local socket of the user's
// own (in $XDG_RUNTIME_DIR when there is one, else the temporary folder); a
// second start sends its command-line path there (the path's bytes and a
// terminating zero), waits until the running reader has handled it (opened the
// file, which may take a service call) and then ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket's path: "lqreader-" + the user name in the user's runtime folder.
    static QString ServerName();

    // Hands `path` to a running reader. True once that reader has said it
    // handled the path (or is still busy with it after `timeoutMs`); false when
    // no reader of this user answers, so that this process becomes the reader.
    static bool HandOver(const QByteArray& path, int timeoutMs = 120000);

    // Listens for hand-overs; `handle` runs on the main thread for each path,
    // and the sender is answered once it returns. False when another reader
    // of this user has just started listening. A socket name taken by someone
    // else leaves this reader without hand-overs (logged) rather than without a
    // window.
    bool Listen(std::function<void(const QByteArray& path)> handle);
    // Stops taking hand-overs (the window is closing).
    void Close();

  private:
    void Accept();

    QLocalServer m_server;
    std::function<void(const QByteArray&)> m_handle;
};
