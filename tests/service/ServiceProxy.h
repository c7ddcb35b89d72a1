// An OFD service behind a stand-in on loopback that passes every request on:
// for what the real service never does by itself (answer after five seconds,
// fail the page images only), and to count what the reader asks about which
// document.
#pragma once

#include <functional>
#include <string>

#include "FakeService.h"

// What a request asks for.
enum class Asking { Pages, PageImages, Seal, Invoice, Other };

class ServiceProxy {
  public:
    // May change the real service's reply (hold it back, replace it) before
    // it goes out.
    using Change = std::function<void(Asking what, Reply& reply)>;
    // `service` is the real service's "http://127.0.0.1:<port>/".
    explicit ServiceProxy(std::string service, Change change = {});

    // "http://127.0.0.1:<port>/", for AppState::m_FPURL.
    std::string Base() const { return m_fake.Base(); }
    // How often `what` was asked about the file holding `bytes`.
    int Asked(Asking what, const std::string& bytes) const;
    // How many requests have come in so far.
    std::size_t Requests() const { return m_fake.Requests().size(); }

  private:
    int m_servicePort;
    Change m_change;
    FakeService m_fake;
};
