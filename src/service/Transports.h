// The three ways a request reaches the OFD service, chosen by AppState::m_HttpLib:
// 0 (or below) the built-in exchange through the relay, 1 httplib.so, 2 httpcurl.so.
//
// One object, wired at start-up and lent to every request through ServiceEnv.
// The module wrappers are created on first need and kept for the run; creating
// them, changing the mode and writing the setting happen under one lock, while
// requests read the mode from the atomic without it and never hold the lock
// during a call.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "service/HttpExchange.h"

class HttpModule;
class THttpLib;
class THttpCurl;

class Transports {
  public:
    explicit Transports(AppState& app, HttpTimeouts relayTimeouts = {});
    ~Transports();
    Transports(const Transports&) = delete;
    Transports& operator=(const Transports&) = delete;

    // Start-up: loads the module the mode needs (above 2 counts as 1), falling
    // back from httplib.so to httpcurl.so, which sets the mode to 2 and writes
    // httplib=2 into [SETTING] of the program INI. 0 when a module is loaded,
    // -1 otherwise. Not called in mode 0 or below.
    int SelectTransport();

    // Makes httpcurl.so the transport for the rest of the run and stores that
    // choice. Nothing happens when the mode is already 2. 0, or -1 when
    // httpcurl.so does not load (the mode stays 2).
    int SwitchToCurl();

    // The module for `mode` (2 httpcurl.so, any other httplib.so), or nullptr
    // when it is not loaded. Shared so a concurrent switch never pulls a module
    // from under a running call.
    std::shared_ptr<const HttpModule> Module(int mode) const;

    // The module's file name for messages: "httpcurl.so" for 2, else "httplib.so".
    static const char* ModuleFileName(int mode);

    // A fresh built-in exchange for one attempt.
    HttpExchange Exchange() const { return HttpExchange(m_relayTimeouts); }

    // The relay endpoint: AppState::m_RelayURL + "transfer.do".
    std::string RelayEndpoint() const;

  private:
    std::shared_ptr<THttpCurl> LoadCurlLocked();
    void StoreCurlSetting();

    AppState& m_app;
    HttpTimeouts m_relayTimeouts;
    mutable std::mutex m_lock;
    std::shared_ptr<THttpLib> m_httpLib;
    std::shared_ptr<THttpCurl> m_httpCurl;
};
