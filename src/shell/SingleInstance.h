// One reader per user. The first start listens on a local socket of the user's
// own (in $XDG_RUNTIME_DIR when there is one, else the temporary folder); a
// second start sends its command-line path there (the path's bytes and a
// terminating zero), waits until the running reader has taken it (it answers at
// once; the file then opens in the background) and then ends. A reader that is
// closing refuses the path, and the second start becomes the reader itself.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // Tells the second start whether the path was taken. Callable once, at any
    // later time; a sender that has gone meanwhile is not told.
    using Reply = std::function<void(bool taken)>;
    using Handler = std::function<void(const QByteArray& path, Reply reply)>;

    // The socket's path: "lqreader-" + the user name in the user's runtime folder.
    static QString ServerName();

    // Hands `path` to a running reader. True once that reader has said it took
    // the path (or is still busy with it after `timeoutMs`); false when no
    // reader of this user answers or the one that answers refuses (it is
    // closing), so that this process becomes the reader.
    static bool HandOver(const QByteArray& path, int timeoutMs = 120000);

    // Listens for hand-overs; `handle` runs on the main thread for each path
    // and answers through its reply. When another reader of this user listens
    // already, `path` is handed to it instead and the result is false; a reader
    // that is closing is waited for (a few seconds) and then replaced. A socket
    // name taken by someone else leaves this reader without hand-overs (logged)
    // rather than without a window.
    bool ListenOrHandOver(const QByteArray& path, Handler handle);
    // Stops taking hand-overs (the window is closing): a later start becomes
    // the reader.
    void Close();

  private:
    // True when listening (or when the name is taken by someone else); false
    // when another reader of this user answers on it.
    bool Listen();
    void Accept();

    QLocalServer m_server;
    Handler m_handle;
};
