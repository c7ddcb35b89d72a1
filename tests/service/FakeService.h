// A stand-in for the OFD service on 127.0.0.1 (an ephemeral port), for the
// answers the real service never gives: chosen codes, broken bodies, HTTP
// errors, slow answers. Every request is recorded, then answered by the
// test's handler. cpp-httplib stays inside FakeService.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Recorded {
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string Header(const std::string& lowerName) const;
    // The request XML (UTF-8) from either request form: the relay form's `xml`
    // field, or the module body decrypted with the request key. nullopt when
    // the body is neither.
    std::optional<std::string> RequestXml() const;
};

struct Reply {
    int status = 200;
    std::string body;
    // Held back this long before answering (the test's teardown cuts it short).
    std::chrono::milliseconds delay{0};
};

class FakeService {
  public:
    using Handler = std::function<Reply(const Recorded&)>;
    explicit FakeService(Handler handler);
    ~FakeService();

    int Port() const;
    // "http://127.0.0.1:<port>/"
    std::string Base() const;
    std::vector<Recorded> Requests() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Answers in the two forms the reader reads.
std::string RelayReply(const std::string& result, const std::string& msg, const std::string& data);
// GBK, like the real module answer. `item` is UTF-8 markup.
std::string ModuleReply(const std::string& returncode, const std::string& returnmsg,
                        const std::string& item);
std::string Item(const std::string& code, const std::string& message, const std::string& data);

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
int DeadPort();
