// An OFD package (a zip of XML and resources) whose entries are inflated
// when they are read.
//
// An OFD file is untrusted input. Opening reads the zip's central directory
// only: it caps the number of entries and their declared sizes, and entry
// names are normalised so that no reference can reach outside the package.
// Reading an entry inflates it, and the sizes that count are those that come
// out, never those declared alone (an entry that inflates to more or less than
// it declares is refused): each entry is capped, so is what is held
// inflated at once, and so is what the package may inflate in all over its
// life (an entry read again is counted again), so that a small zip cannot
// make a request or a command inflate without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

namespace xml {
class Doc;
}

// Raised for input that is not a readable OFD package, by Package::Open, and
// by Package::Read for an entry that cannot be inflated or goes over a limit.
// The message is Chinese and says what is wrong, so it can go to the user as
// is.
struct PackageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// libzip turns each entry's DOS time into a time_t with mktime when a package
// opens, and glibc's mktime, while TZ is unset, looks at /etc/localtime again
// under a process-wide lock every time. Naming that same file in TZ (when TZ
// is unset) keeps the zone and spares the look. Call at the start of main,
// before any thread is started: it sets the environment.
void PinLocalTimeZone();

struct PackageLimits {
    // The central directory stays in memory, about 450 bytes an entry (22 MB
    // at most); a long document takes two or three entries a page.
    std::size_t maxEntries = 50000;
    // One entry, declared or inflated.
    std::size_t maxEntryBytes = std::size_t{64} << 20;
    // Inflated entries alive at once (held by anyone).
    std::size_t maxHeldBytes = std::size_t{256} << 20;
    // Inflated over the package's life: this much, or readsPerPackageByte
    // times the size of the zip when that is more, so that a long document
    // can be read through while a zip bomb read again and again cannot.
    std::size_t maxReadBytes = std::size_t{256} << 20;
    std::size_t readsPerPackageByte = 64;
    // Elements and attributes of parsed parts alive at once (ReadXml), some
    // 200 bytes each: a part is refused as its parse passes what is left.
    std::size_t maxHeldXmlNodes = 1'000'000;
};

class Package {
  public:
    // The bytes of one inflated entry. They stay valid for as long as the
    // pointer is held, also after the Package is gone.
    using Bytes = std::shared_ptr<const std::string>;
    // One entry parsed as XML (OfdXml.h), shared like Bytes.
    using Xml = std::shared_ptr<const xml::Doc>;

    // Reads the central directory of the zip held in `bytes`, which the
    // package keeps (a copy, unless moved in). Throws PackageError when the
    // bytes are not a zip, the directory is damaged, an entry is declared too
    // large or uses a method that cannot be inflated, there are too many
    // entries, or there is no OFD.xml.
    static std::unique_ptr<Package> Open(std::string&& bytes, PackageLimits limits = {});
    static std::unique_ptr<Package> Open(std::string_view bytes, PackageLimits limits = {});
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Entry names, normalised (see Normalize), in the zip's order.
    const std::vector<std::string>& Names() const { return m_names; }

    // Whether an entry answers to `path`, without inflating it. `path` is
    // normalised first; an exact match wins, else a case-insensitive one
    // (producers disagree on the case of "Doc_0" and friends).
    bool Contains(std::string_view path) const;
    // The name of the entry that answers to `path` (as Names has it), or
    // nullptr: tells which entry Read would read.
    const std::string* EntryName(std::string_view path) const;

    // The bytes of one entry (found as Contains finds it), or nullptr when
    // there is none. An entry still held by someone is handed out again as
    // is; otherwise it is inflated, and nothing keeps it once the last holder
    // lets it go. Throws PackageError when the entry is damaged or a limit
    // would be exceeded. Safe to call from several threads.
    Bytes Read(std::string_view path) const;
    // The entry read as Read reads it and parsed as an XML part, or nullptr:
    // then `error`, when given, is empty for a missing entry and else gets
    // the parser's reason. A part still held by someone is handed out again
    // without parsing it again, so that readers of the same structure (the
    // drawing and the seals) parse it once between them. Throws as Read, and
    // PackageError for a part over xml::Limits (pages, nodes) or over the
    // nodes the package may hold parsed at once.
    Xml ReadXml(std::string_view path, std::string* error = nullptr) const;

    // Bytes inflated so far, in all and held now (for tests and benches).
    std::size_t BytesInflated() const;
    std::size_t BytesHeld() const;

    // Resolves a reference written inside the file `fromFile`: an absolute
    // reference ("/Doc_0/Res/a.png") starts at the package root, a relative one
    // at fromFile's folder. The result is normalised.
    static std::string Resolve(std::string_view fromFile, std::string_view ref);

    // "a\\b/./c/../d" -> "a/b/d"; leading "/" dropped; ".." never climbs above
    // the root. Returns "" for a path that names nothing.
    static std::string Normalize(std::string_view path);

  private:
    struct Archive;
    struct Entry {
        std::uint64_t zipIndex;
        std::uint64_t declaredSize;
        // Deflated with its compressed size and CRC known from the directory:
        // inflated in one call into a buffer of exactly its declared size.
        bool whole;
        std::uint64_t compressedSize;
        std::uint32_t crc;
    };
    Package();
    // Drops later entries of a name given twice and sorts the lookups.
    void IndexNames();
    // Index into m_names/m_entries of the entry `path` names, or -1.
    std::ptrdiff_t Find(std::string_view path) const;
    // Read, for an entry found.
    Bytes ReadEntry(std::uint32_t index) const;

    std::vector<std::string> m_names;
    std::vector<Entry> m_entries;          // parallel to m_names
    std::vector<std::uint32_t> m_byName;   // indices sorted by name
    std::vector<std::uint32_t> m_byLower;  // sorted by lower-case name, zip order among equals
    std::shared_ptr<Archive> m_archive;    // the zip and what is inflated from it
};

}  // namespace ofd
