// An OFD package (a zip of XML and resources) read whole into memory.
//
// An OFD file is untrusted input: opening caps the number of entries and the
// uncompressed size of each entry and of the whole package, and entry names are
// normalised so that no reference can reach outside the package.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

// Raised by Package::Open for input that is not a readable OFD package. The
// message is Chinese and says what is wrong, so it can go to the user as is.
struct PackageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PackageLimits {
    std::size_t maxEntries = 20000;
    std::size_t maxEntryBytes = std::size_t{64} << 20;
    std::size_t maxTotalBytes = std::size_t{256} << 20;
};

class Package {
public:
    // Reads every entry of the zip held in `bytes`. Throws PackageError when the
    // bytes are not a zip, an entry is damaged, or a limit is exceeded.
    static std::unique_ptr<Package> Open(std::string_view bytes, PackageLimits limits = {});

    // Entry names, normalised (see Normalize), in the zip's order.
    const std::vector<std::string>& Names() const { return m_names; }

    // The bytes of one entry, or nullopt when there is none. `path` is
    // normalised first; an exact match wins, else a case-insensitive one
    // (producers disagree on the case of "Doc_0" and friends).
    std::optional<std::string_view> Read(std::string_view path) const;

    // Resolves a reference written inside the file `fromFile`: an absolute
    // reference ("/Doc_0/Res/a.png") starts at the package root, a relative one
    // at fromFile's folder. The result is normalised.
    static std::string Resolve(std::string_view fromFile, std::string_view ref);

    // "a\\b/./c/../d" -> "a/b/d"; leading "/" dropped; ".." never climbs above
    // the root. Returns "" for a path that names nothing.
    static std::string Normalize(std::string_view path);

private:
    std::vector<std::string> m_names;
    std::map<std::string, std::string, std::less<>> m_entries;
    std::map<std::string, std::string, std::less<>> m_lowerNames;  // lower-case -> first such name
};

}  // namespace ofd
