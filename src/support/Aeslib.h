// CAESLib: aeslib.so loaded at run time from the program folder.
//
// Every method passes its two texts through to the export of the same name and
// copies the result at once. A missing module or entry gives "".
#pragma once

#include <string>

class CAESLib {
  public:
    explicit CAESLib(const std::string& programFolder);
    ~CAESLib();
    CAESLib(const CAESLib&) = delete;
    CAESLib& operator=(const CAESLib&) = delete;

    bool Loaded() const { return m_handle != nullptr; }

    std::string md5_string(const std::string& input, const std::string& key) const;
    std::string aes_encode(const std::string& input, const std::string& key) const;
    std::string aes_decode(const std::string& input, const std::string& key) const;
    std::string aes_encodebase64(const std::string& input, const std::string& key) const;
    std::string aes_decodebase64(const std::string& input, const std::string& key) const;
    std::string sha256_hash(const std::string& input, const std::string& key) const;

  private:
    using Export = const char* (*)(const char*, const char*);
    static std::string Call(Export fn, const std::string& input, const std::string& key);

    void* m_handle = nullptr;
    Export m_md5 = nullptr, m_encode = nullptr, m_decode = nullptr;
    Export m_encodeBase64 = nullptr, m_decodeBase64 = nullptr, m_sha256 = nullptr;
};

// The cipher keys of the system.
inline constexpr const char* kPageKey = "mtkr#&!bhn508264";
inline constexpr const char* kRequestKey = "mtkr#&!vqz907153";
inline constexpr const char* kHistoryKey = "mtkr#&!80746";
