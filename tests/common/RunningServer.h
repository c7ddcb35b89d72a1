// The real local OFD service, in this process, on an ephemeral loopback port:
// for the tests and benches that talk to it over real HTTP.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "OfdServer.h"

class RunningServer {
  public:
    RunningServer() {
        m_port = m_server.Bind("127.0.0.1", 0);
        m_thread = std::thread([this] { m_server.Run(); });
        while (!m_server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RunningServer() {
        m_server.Stop();
        m_thread.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  private:
    ofd::server::OfdServer m_server;
    std::thread m_thread;
    int m_port = -1;
};
