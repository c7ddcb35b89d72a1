// The built-in HTTP exchange of transport mode 0: one form POST over libcurl.
//
// Every Post() uses a fresh client, so nothing (connection, cookies) carries over
// from one attempt to the next. Plain HTTP, no proxy whatever the environment
// says, cookies on. Never throws.
#pragma once

#include <chrono>
#include <string>

struct HttpTimeouts {
    // Time allowed to establish the connection.
    std::chrono::milliseconds connect{30000};
    // Inactivity limit: the exchange fails when no byte moves for this long. It
    // is not a cap on the whole transfer.
    std::chrono::milliseconds read{180000};
};

class HttpExchange {
  public:
    explicit HttpExchange(HttpTimeouts timeouts = {}) : m_timeouts(timeouts) {}

    // Posts "name=" + FormEncode(value) as application/x-www-form-urlencoded with
    // the headers Expires (now minus one day), User-Agent and Accept of the
    // original client. On status 200 returns true and the body in `answer`; a
    // body that is not UTF-8 becomes "". Otherwise returns false and `error` is
    // "访问" + action + "错误: http " + status, or "访问" + action + "错误: " +
    // libcurl's message.
    bool Post(const std::string& url, const std::string& name, const std::string& value,
              const std::string& action, std::string& answer, std::string& error) const;

  private:
    HttpTimeouts m_timeouts;
};
