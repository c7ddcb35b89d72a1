#include "OfdPackage.h"

#include "OfdXml.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace ofd {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names as their ASCII lower case would be ordered, without copying.
bool LessWithoutCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

struct ZipSourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileDeleter {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per thread, reused rather than set up again for every entry.
libdeflate_decompressor* Decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
        libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    return d.get();
}

// The object of entry `index` in `live` while someone still holds it.
// Call with the archive's mutex held.
template <class T>
std::shared_ptr<const T> Alive(
    const std::unordered_map<std::uint32_t, std::weak_ptr<const T>>& live, std::uint32_t index) {
    auto it = live.find(index);
    return it == live.end() ? nullptr : it->second.lock();
}

// Drops entry `index` from `live` once its object is gone (another may have
// taken the slot meanwhile). Call with the archive's mutex held.
template <class T>
void ForgetGone(std::unordered_map<std::uint32_t, std::weak_ptr<const T>>& live,
                std::uint32_t index) {
    if (auto it = live.find(index); it != live.end() && it->second.expired()) live.erase(it);
}

}  // namespace

void PinLocalTimeZone() {
    setenv("TZ", ":/etc/localtime", 0);  // 0: a zone already chosen stays
}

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

// The zip and the account of what has been inflated from it. Shared with
// every Bytes handed out, whose deleter settles the account, so it lives as
// long as the last of them.
struct Package::Archive {
    std::string bytes;  // the zip, which libzip reads in place
    std::unique_ptr<zip_t, ZipDeleter> zip;
    PackageLimits limits;
    std::size_t readBudget = 0;
    // libzip's archive is not safe to read from two threads: one mutex
    // guards it and the account below.
    std::mutex mutex;
    std::size_t read = 0;          // inflated in all
    std::size_t held = 0;          // inflated and still held
    std::size_t heldXmlNodes = 0;  // nodes of parsed parts still held
    std::unordered_map<std::uint32_t, std::weak_ptr<const std::string>> live;
    std::unordered_map<std::uint32_t, std::weak_ptr<const xml::Doc>> liveXml;

    // Inflates entry `entry` (named `name` in messages). Call with `mutex` held.
    std::string Inflate(const Entry& entry, const std::string& name);
    // A deflated entry in one call with libdeflate: about a quarter quicker
    // than libzip's zlib stream on the pictures invoices carry, and straight
    // into a buffer of the entry's size.
    std::string InflateWhole(const Entry& entry, const std::string& name);
    // Any other method, through libzip, a chunk at a time.
    std::string InflateStream(const Entry& entry, const std::string& name);
};

std::string Package::Archive::Inflate(const Entry& entry, const std::string& name) {
    return entry.whole ? InflateWhole(entry, name) : InflateStream(entry, name);
}

std::string Package::Archive::InflateWhole(const Entry& entry, const std::string& name) {
    // Exactly the declared size may come out (the size was capped at open),
    // so it is what counts against the budgets, before anything is inflated.
    const std::size_t size = static_cast<std::size_t>(entry.declaredSize);
    if (read >= readBudget || size > readBudget - read || held + size > limits.maxHeldBytes)
        throw PackageError("OFD文件解压后过大");
    std::unique_ptr<zip_file_t, ZipFileDeleter> file(
        zip_fopen_index(zip.get(), entry.zipIndex, ZIP_FL_COMPRESSED));
    if (!file) throw PackageError("OFD文件中的 " + name + " 无法解压");
    if (entry.compressedSize > bytes.size()) throw PackageError("OFD文件中的 " + name + " 已损坏");
    const auto compressedSize = static_cast<std::size_t>(entry.compressedSize);
    std::unique_ptr<char[]> compressed(new char[compressedSize]);
    if (zip_fread(file.get(), compressed.get(), entry.compressedSize) !=
        static_cast<zip_int64_t>(entry.compressedSize))
        throw PackageError("OFD文件中的 " + name + " 已损坏");
    std::string data(size, '\0');
    read += size;
    // No actual-size pointer: anything but exactly `size` bytes is an error.
    const libdeflate_result result = libdeflate_deflate_decompress(
        Decompressor(), compressed.get(), compressedSize, data.data(), size, nullptr);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)  // more than declared
        throw PackageError("OFD文件中的 " + name + " 解压后过大");
    if (result != LIBDEFLATE_SUCCESS || libdeflate_crc32(0, data.data(), size) != entry.crc)
        throw PackageError("OFD文件中的 " + name + " 已损坏");
    return data;
}

std::string Package::Archive::InflateStream(const Entry& entry, const std::string& name) {
    std::unique_ptr<zip_file_t, ZipFileDeleter> file(zip_fopen_index(zip.get(), entry.zipIndex, 0));
    if (!file) throw PackageError("OFD文件中的 " + name + " 无法解压");
    std::string data;
    // The declared size is not trusted: it only sizes the first buffer, and
    // what actually comes out is counted as it comes.
    const auto declared =
        static_cast<std::size_t>(std::min<std::uint64_t>(entry.declaredSize, limits.maxEntryBytes));
    data.reserve(declared + 1);
    const std::size_t chunk = 64 * 1024;
    for (;;) {
        if (read >= readBudget) throw PackageError("OFD文件解压后过大");
        const std::size_t have = data.size();
        // Up to the declared size and a byte past it (to see the end), then
        // chunks: a small entry does not zero a whole chunk.
        const std::size_t want = have <= declared ? std::min(chunk, declared - have + 1) : chunk;
        data.resize(have + want);
        const zip_int64_t n = zip_fread(file.get(), data.data() + have, want);
        data.resize(have + static_cast<std::size_t>(std::max<zip_int64_t>(n, 0)));
        if (n < 0) throw PackageError("OFD文件中的 " + name + " 已损坏");
        if (n == 0) break;
        read += static_cast<std::size_t>(n);
        if (data.size() > limits.maxEntryBytes)
            throw PackageError("OFD文件中的 " + name + " 解压后过大");
        if (read > readBudget || held + data.size() > limits.maxHeldBytes)
            throw PackageError("OFD文件解压后过大");
    }
    if (data.capacity() > data.size() + data.size() / 4 + chunk) data.shrink_to_fit();
    return data;
}

Package::Package() = default;
Package::~Package() = default;

std::unique_ptr<Package> Package::Open(std::string_view bytes, PackageLimits limits) {
    return Open(std::string(bytes), limits);
}

std::unique_ptr<Package> Package::Open(std::string&& bytes, PackageLimits limits) {
    if (bytes.empty()) throw PackageError("OFD文件内容为空");
    auto archive = std::make_shared<Archive>();
    archive->bytes = std::move(bytes);
    archive->limits = limits;
    archive->readBudget =
        std::max(limits.maxReadBytes, limits.readsPerPackageByte * archive->bytes.size());
    zip_error_t err;
    zip_error_init(&err);
    std::unique_ptr<zip_source_t, ZipSourceDeleter> src(
        zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &err));
    if (!src) {
        zip_error_fini(&err);
        throw PackageError("OFD文件无法读取");
    }
    archive->zip.reset(zip_open_from_source(src.get(), ZIP_RDONLY, &err));
    zip_error_fini(&err);
    if (!archive->zip) throw PackageError("OFD文件不是有效的压缩包");
    src.release();  // owned by the archive from here on
    zip_t* zip = archive->zip.get();

    zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) throw PackageError("OFD文件不是有效的压缩包");
    if (static_cast<std::size_t>(count) > limits.maxEntries)
        throw PackageError("OFD文件包含的文件过多");

    std::unique_ptr<Package> pkg(new Package);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME))
            throw PackageError("OFD文件的压缩包目录已损坏");
        std::string name = Normalize(st.name);
        std::string_view raw(st.name);
        if (name.empty() || (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')))
            continue;  // a folder entry
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > limits.maxEntryBytes)
            throw PackageError("OFD文件中的 " + name + " 解压后过大");
        if (((st.valid & ZIP_STAT_COMP_METHOD) &&
             !zip_compression_method_supported(st.comp_method, 0)) ||
            ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE))
            throw PackageError("OFD文件中的 " + name + " 无法解压");
        const bool whole = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
                           (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC);
        pkg->m_names.push_back(std::move(name));
        pkg->m_entries.push_back({static_cast<std::uint64_t>(i), st.size, whole,
                                  whole ? st.comp_size : 0, whole ? st.crc : 0});
    }
    pkg->IndexNames();
    if (pkg->m_names.empty()) throw PackageError("OFD文件是空的压缩包");
    if (!pkg->Contains("OFD.xml")) throw PackageError("OFD文件缺少OFD.xml");
    pkg->m_archive = std::move(archive);
    return pkg;
}

void Package::IndexNames() {
    // A name given twice means its first entry, as a lookup would find it.
    std::vector<std::uint32_t> order(m_names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return m_names[a] < m_names[b]; });
    std::vector<bool> dropped(m_names.size(), false);
    for (std::size_t k = 1; k < order.size(); ++k)
        if (m_names[order[k]] == m_names[order[k - 1]]) dropped[order[k]] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (dropped[i]) continue;
        if (kept != i) {
            m_names[kept] = std::move(m_names[i]);
            m_entries[kept] = m_entries[i];
        }
        ++kept;
    }
    m_names.resize(kept);
    m_entries.resize(kept);
    m_names.shrink_to_fit();
    m_entries.shrink_to_fit();

    m_byName.resize(kept);
    for (std::uint32_t i = 0; i < kept; ++i) m_byName[i] = i;
    m_byLower = m_byName;
    std::sort(m_byName.begin(), m_byName.end(),
              [&](std::uint32_t a, std::uint32_t b) { return m_names[a] < m_names[b]; });
    std::stable_sort(m_byLower.begin(), m_byLower.end(), [&](std::uint32_t a, std::uint32_t b) {
        return LessWithoutCase(m_names[a], m_names[b]);
    });
}

std::ptrdiff_t Package::Find(std::string_view path) const {
    const std::string key = Normalize(path);
    if (key.empty()) return -1;
    auto exact =
        std::lower_bound(m_byName.begin(), m_byName.end(), key,
                         [&](std::uint32_t i, const std::string& k) { return m_names[i] < k; });
    if (exact != m_byName.end() && m_names[*exact] == key) return *exact;
    auto folded = std::lower_bound(
        m_byLower.begin(), m_byLower.end(), key,
        [&](std::uint32_t i, const std::string& k) { return LessWithoutCase(m_names[i], k); });
    if (folded != m_byLower.end() && !LessWithoutCase(key, m_names[*folded])) return *folded;
    return -1;
}

bool Package::Contains(std::string_view path) const {
    return Find(path) >= 0;
}

const std::string* Package::EntryName(std::string_view path) const {
    const std::ptrdiff_t found = Find(path);
    return found < 0 ? nullptr : &m_names[static_cast<std::size_t>(found)];
}

Package::Bytes Package::Read(std::string_view path) const {
    const std::ptrdiff_t found = Find(path);
    return found < 0 ? nullptr : ReadEntry(static_cast<std::uint32_t>(found));
}

Package::Bytes Package::ReadEntry(std::uint32_t index) const {
    Archive& archive = *m_archive;
    std::lock_guard lock(archive.mutex);
    if (Bytes alive = Alive(archive.live, index)) return alive;
    auto data = std::make_unique<std::string>(archive.Inflate(m_entries[index], m_names[index]));
    const std::size_t size = data->size();
    archive.held += size;
    // The deleter settles the account, also once the package is gone.
    Bytes bytes(data.release(), [owner = m_archive, index, size](const std::string* s) {
        delete s;
        std::lock_guard lock(owner->mutex);
        owner->held -= size;
        ForgetGone(owner->live, index);
    });
    archive.live[index] = bytes;
    return bytes;
}

Package::Xml Package::ReadXml(std::string_view path, std::string* error) const {
    if (error) error->clear();
    const std::ptrdiff_t found = Find(path);
    if (found < 0) return nullptr;
    const auto index = static_cast<std::uint32_t>(found);
    Archive& archive = *m_archive;
    {
        std::lock_guard lock(archive.mutex);
        if (Xml alive = Alive(archive.liveXml, index)) return alive;
    }
    // Parsed without the lock: other readers of the package go on meanwhile.
    const Bytes bytes = ReadEntry(index);
    xml::Limits limits;
    {
        std::lock_guard lock(archive.mutex);
        const std::size_t held = std::min(archive.heldXmlNodes, archive.limits.maxHeldXmlNodes);
        limits.maxNodes = std::min(limits.maxNodes, archive.limits.maxHeldXmlNodes - held);
    }
    std::unique_ptr<xml::Doc> parsed = xml::Doc::Parse(*bytes, error, limits, m_names[index]);
    if (!parsed) return nullptr;
    const std::size_t nodes = parsed->Nodes();
    {
        std::lock_guard lock(archive.mutex);
        archive.heldXmlNodes += nodes;
    }
    Xml doc(parsed.release(), [owner = m_archive, index, nodes](const xml::Doc* d) {
        delete d;
        std::lock_guard lock(owner->mutex);
        owner->heldXmlNodes -= nodes;
        ForgetGone(owner->liveXml, index);
    });
    Xml first;  // another thread's, parsed meanwhile
    {
        std::lock_guard lock(archive.mutex);
        first = Alive(archive.liveXml, index);
        if (!first) archive.liveXml[index] = doc;
    }
    // Ours, when it is not kept, is let go past the lock its deleter takes.
    return first ? first : doc;
}

std::size_t Package::BytesInflated() const {
    std::lock_guard lock(m_archive->mutex);
    return m_archive->read;
}

std::size_t Package::BytesHeld() const {
    std::lock_guard lock(m_archive->mutex);
    return m_archive->held;
}

}  // namespace ofd
