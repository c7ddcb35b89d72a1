// The real local OFD service on an ephemeral loopback port, in this process,
// with the reader's client wired to it (ServiceTest) for a chosen transport.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "OfdServer.h"
#include "ServiceFixture.h"
#include "TestData.h"
#include "support/Xmlex.h"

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

// The item texts of an answer's page list ("svg" or "png"), in order.
inline std::vector<std::string> Items(const std::string& list, const char* kind) {
    std::vector<std::string> out;
    XmlEX doc(list);
    for (xmlNodePtr n = XmlEX::FirstElement(XmlEX::Child(doc.Find("ofd"), kind)->children); n;
         n = XmlEX::NextElement(n))
        out.push_back(XmlEX::Text(n));
    return out;
}

inline std::string ReadSample(const std::string& name) {
    return testdata::Read(name);
}
