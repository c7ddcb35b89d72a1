// Which entries of an OFD package a reader of its first document reads, and
// what it reads each one as: the entry file, the document, its pages,
// templates, resource files, fonts, pictures, annotations, bookmarks, custom
// tags and attachments. References are resolved here exactly as the drawing
// resolves them (ResolveInDocument, ResolveResourceFile), so that a part named
// here is the entry the drawing reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "OfdPackage.h"
#include "OfdXml.h"

namespace ofd {

// Resolves `ref` written in `fromFile` of the document at `docPath`: as the
// standard has it (relative to `fromFile`, or to the package root when it
// starts with "/"); when that names no entry, relative to the document's
// folder and then to the package root, as producers disagree on the base.
// Returns the first candidate when none exists, "" for an empty reference.
std::string ResolveInDocument(const Package& pkg, std::string_view docPath,
                              std::string_view fromFile, std::string_view ref);

// Resolves a file named inside the resource file `resPath` (whose root is
// `res`): relative to the folder its BaseLoc names, else as
// ResolveInDocument does.
std::string ResolveResourceFile(const Package& pkg, std::string_view docPath,
                                std::string_view resPath, xml::Node res, std::string_view ref);

// Whether the entry `name` is an XML file in an "Attachs" folder (other than
// the attachment list), which invoice readers take as an attachment whether
// a list names it or not.
bool IsLooseAttachment(std::string_view name);

// Uses from the most telling to the least: a part read as several things is
// named by the first of them.
enum class PartUse : std::uint8_t {
    kPage,
    kTemplate,
    kAnnotation,
    kPicture,
    kFont,
    kResource,
    kTag,
    kAttachment,
    kBookmarks,
    kAnnotationList,
    kTagList,
    kAttachmentList,
    kDocument,
    kEntry,
};

// In Chinese, as a person names the part: "页面内容", "模板", "入口文件", ...
const char* PartUseName(PartUse use);

struct DocumentParts {
    // Entry name (as Package::Names has it) -> what it is read as, sorted,
    // each use once. Parts that are named but missing are not listed.
    std::map<std::string, std::vector<PartUse>> uses;

    // Whether the entry file holds nothing but what leads to the document:
    // DocBody elements with DocInfo, DocRoot and Signatures only.
    bool entryIsPackaging = false;
};

// Reads the structure of the first document, parsing the entry file, the
// document, the lists it names, resource files, and the pages and templates
// that name page resources. Throws PackageError as Package::Read does; a part
// that is malformed is listed and not followed.
DocumentParts ReadDocumentParts(const Package& pkg);

}  // namespace ofd
