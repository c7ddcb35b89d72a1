#include "service/HttpModule.h"

#include <dlfcn.h>

namespace {

std::string Copy(const char* answer) {
    return answer ? answer : "";
}

}  // namespace

HttpModule::HttpModule(const std::string& programFolder, const char* fileName)
    : m_fileName(fileName) {
    m_handle = dlopen((programFolder + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

HttpModule::~HttpModule() {
    if (m_handle) dlclose(m_handle);
}

void* HttpModule::Symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

THttpLib::THttpLib(const std::string& programFolder) : HttpModule(programFolder, kFileName) {
    m_send = reinterpret_cast<Send>(Symbol("HttpSend"));
}

std::string THttpLib::HttpSend(const std::string& url, const std::string& body) const {
    if (!m_send) return {};
    try {
        return Copy(m_send(url.c_str(), body.c_str(), ""));
    } catch (...) {
        return {};
    }
}

THttpCurl::THttpCurl(const std::string& programFolder) : HttpModule(programFolder, kFileName) {
    m_send = reinterpret_cast<Send>(Symbol("HttpSend"));
}

std::string THttpCurl::HttpSend(const std::string& url, const std::string& body) const {
    if (!m_send) return {};
    try {
        return Copy(m_send(url.c_str(), body.c_str(), "", 50));
    } catch (...) {
        return {};
    }
}
