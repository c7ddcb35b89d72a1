// The real local OFD service on an ephemeral loopback port, in this process,
// with the reader's client wired to it (ServiceTest) for a chosen transport.
#pragma once

#include <thread>

#include "OfdServer.h"
#include "ServiceFixture.h"
#include "TestData.h"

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
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  private:
    ofd::server::OfdServer m_server;
    std::thread m_thread;
    int m_port = -1;
};

inline std::string ReadSample(const std::string& name) { return testdata::Read(name); }
