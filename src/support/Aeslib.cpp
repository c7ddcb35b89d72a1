#include "support/Aeslib.h"

#include <dlfcn.h>

CAESLib::CAESLib(const std::string& programFolder) {
    m_handle = dlopen((programFolder + "aeslib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return;
    auto resolve = [this](const char* name) {
        return reinterpret_cast<Export>(dlsym(m_handle, name));
    };
    m_md5 = resolve("md5_string");
    m_encode = resolve("aes_encode");
    m_decode = resolve("aes_decode");
    m_encodeBase64 = resolve("aes_encodebase64");
    m_decodeBase64 = resolve("aes_decodebase64");
    m_sha256 = resolve("sha256_hash");
}

CAESLib::~CAESLib() {
    if (m_handle) dlclose(m_handle);
}

std::string CAESLib::Call(Export fn, const std::string& input, const std::string& key) {
    if (!fn) return {};
    const char* result = fn(input.c_str(), key.c_str());
    return result ? result : "";
}

std::string CAESLib::md5_string(const std::string& in, const std::string& key) const {
    return Call(m_md5, in, key);
}
std::string CAESLib::aes_encode(const std::string& in, const std::string& key) const {
    return Call(m_encode, in, key);
}
std::string CAESLib::aes_decode(const std::string& in, const std::string& key) const {
    return Call(m_decode, in, key);
}
std::string CAESLib::aes_encodebase64(const std::string& in, const std::string& key) const {
    return Call(m_encodeBase64, in, key);
}
std::string CAESLib::aes_decodebase64(const std::string& in, const std::string& key) const {
    return Call(m_decodeBase64, in, key);
}
std::string CAESLib::sha256_hash(const std::string& in, const std::string& key) const {
    return Call(m_sha256, in, key);
}
