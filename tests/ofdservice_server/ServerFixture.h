// The real local OFD service on an ephemeral loopback port, in this process,
// with the reader's client wired to it (ServiceTest) for a chosen transport.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "RunningServer.h"
#include "ServiceFixture.h"
#include "TestData.h"
#include "support/Xmlex.h"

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
