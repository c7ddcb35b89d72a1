#include "OfdPackage.h"

#include <zip.h>

#include <algorithm>

#include "support/AsciiCase.h"

namespace ofd {
namespace {

struct ZipSourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileDeleter {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::string Package::Normalize(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::string Package::Resolve(std::string_view fromFile, std::string_view ref) {
    while (!ref.empty() && (ref.front() == ' ' || ref.front() == '\t' || ref.front() == '\n' ||
                            ref.front() == '\r'))
        ref.remove_prefix(1);
    while (!ref.empty() &&
           (ref.back() == ' ' || ref.back() == '\t' || ref.back() == '\n' || ref.back() == '\r'))
        ref.remove_suffix(1);
    if (ref.empty()) return {};
    if (ref.front() == '/' || ref.front() == '\\') return Normalize(ref);
    std::string from = Normalize(fromFile);
    auto slash = from.rfind('/');
    std::string base = slash == std::string::npos ? std::string{} : from.substr(0, slash + 1);
    return Normalize(base + std::string(ref));
}

std::unique_ptr<Package> Package::Open(std::string_view bytes, PackageLimits limits) {
    if (bytes.empty()) throw PackageError("OFD文件内容为空");
    zip_error_t err;
    zip_error_init(&err);
    std::unique_ptr<zip_source_t, ZipSourceDeleter> src(
        zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err));
    if (!src) {
        zip_error_fini(&err);
        throw PackageError("OFD文件无法读取");
    }
    std::unique_ptr<zip_t, ZipDeleter> zip(zip_open_from_source(src.get(), ZIP_RDONLY, &err));
    zip_error_fini(&err);
    if (!zip) throw PackageError("OFD文件不是有效的压缩包");
    src.release();  // owned by the archive from here on

    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) throw PackageError("OFD文件不是有效的压缩包");
    if (static_cast<std::size_t>(count) > limits.maxEntries)
        throw PackageError("OFD文件包含的文件过多");

    auto pkg = std::make_unique<Package>();
    std::size_t total = 0;
    std::string chunk(64 * 1024, '\0');
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw PackageError("OFD文件的压缩包目录已损坏");
        std::string name = Normalize(st.name);
        std::string_view raw(st.name);
        if (name.empty() || (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')))
            continue;  // a folder entry
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.maxEntryBytes)
            throw PackageError("OFD文件中的 " + name + " 解压后过大");
        if ((st.valid & ZIP_STAT_SIZE) && total + st.size > limits.maxTotalBytes)
            throw PackageError("OFD文件解压后过大");
        std::unique_ptr<zip_file_t, ZipFileDeleter> file(zip_fopen_index(zip.get(), i, 0));
        if (!file) throw PackageError("OFD文件中的 " + name + " 无法解压");
        std::string data;
        if (st.valid & ZIP_STAT_SIZE) data.reserve(static_cast<std::size_t>(st.size));
        // The declared size is not trusted: count what actually comes out.
        for (;;) {
            zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
            if (n < 0) throw PackageError("OFD文件中的 " + name + " 已损坏");
            if (n == 0) break;
            data.append(chunk.data(), static_cast<std::size_t>(n));
            if (data.size() > limits.maxEntryBytes)
                throw PackageError("OFD文件中的 " + name + " 解压后过大");
            if (total + data.size() > limits.maxTotalBytes) throw PackageError("OFD文件解压后过大");
        }
        total += data.size();
        auto [it, inserted] = pkg->m_entries.emplace(name, std::move(data));
        if (inserted) {
            pkg->m_lowerNames.emplace(AsciiLower(name), name);
            pkg->m_names.push_back(name);
        }
    }
    if (pkg->m_entries.empty()) throw PackageError("OFD文件是空的压缩包");
    if (!pkg->Read("OFD.xml")) throw PackageError("OFD文件缺少OFD.xml");
    return pkg;
}

std::optional<std::string_view> Package::Read(std::string_view path) const {
    std::string key = Normalize(path);
    if (key.empty()) return std::nullopt;
    if (auto it = m_entries.find(key); it != m_entries.end()) return std::string_view(it->second);
    if (auto it = m_lowerNames.find(AsciiLower(key)); it != m_lowerNames.end())
        return std::string_view(m_entries.find(it->second)->second);
    return std::nullopt;
}

}  // namespace ofd
