// THttpLib and THttpCurl: the transport modules httplib.so and httpcurl.so,
// loaded with dlopen from the program folder.
//
// Both export HttpSend (a module answer, GBK, owned by the module and valid until
// the calling thread's next call). A wrapper copies every result at once; a
// missing entry or a call that throws yields "".
#pragma once

#include <string>

class HttpModule {
  public:
    virtual ~HttpModule();
    HttpModule(const HttpModule&) = delete;
    HttpModule& operator=(const HttpModule&) = delete;

    // True when the library itself loaded, whether or not its exports were found.
    bool Loaded() const { return m_handle != nullptr; }
    const std::string& FileName() const { return m_fileName; }

    // Posts the module body to `url`; the answer is the module's, unchanged.
    virtual std::string HttpSend(const std::string& url, const std::string& body) const = 0;

  protected:
    HttpModule(const std::string& programFolder, const char* fileName);
    void* Symbol(const char* name) const;

    std::string m_fileName;
    void* m_handle = nullptr;
};

// httplib.so: HttpSend(url, body, "").
class THttpLib : public HttpModule {
  public:
    static constexpr const char* kFileName = "httplib.so";
    explicit THttpLib(const std::string& programFolder);
    std::string HttpSend(const std::string& url, const std::string& body) const override;

  private:
    using Send = const char* (*)(const char*, const char*, const char*);
    Send m_send = nullptr;
};

// httpcurl.so: HttpSend(url, body, "", 50).
class THttpCurl : public HttpModule {
  public:
    static constexpr const char* kFileName = "httpcurl.so";
    explicit THttpCurl(const std::string& programFolder);
    std::string HttpSend(const std::string& url, const std::string& body) const override;

  private:
    using Send = const char* (*)(const char*, const char*, const char*, int);
    Send m_send = nullptr;
};
