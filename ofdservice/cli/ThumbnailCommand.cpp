#include "ThumbnailCommand.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "OfdRender.h"
#include "PdfDocument.h"
#include "SealReader.h"
#include "support/ReplaceFile.h"

namespace ofd::cli {
namespace {

// Files larger than this are not drawn: a thumbnail is not worth reading them.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

int ParseSize(const std::string& text) {
    int size = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc{} || end != text.data() + text.size()) return 0;
    return size >= 1 && size <= kMaxThumbnailSize ? size : 0;
}

// Raises `stop` once `limit` has passed, unless destroyed before.
class Deadline {
  public:
    Deadline(std::atomic<bool>& stop, std::chrono::milliseconds limit)
        : m_thread([this, &stop, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; }))
                  stop.store(true, std::memory_order_relaxed);
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;  // last: starts once the members above exist
};

// The document, with its seal pictures for an OFD one (a seal whose picture
// cannot be read is left off: the page still shows).
std::unique_ptr<PageSource> OpenSource(const std::string& bytes) {
    if (pdf::IsPdf(bytes)) return pdf::PdfDocument::Open(bytes, RenderBudget::kMaxPages);
    auto doc = Document::Open(bytes);
    try {
        doc->SetSealStamps(ReadSealStamps(doc->GetPackage()));
    } catch (const std::exception&) {
    }
    return doc;
}

}  // namespace

int RunThumbnail(const std::vector<std::string>& args, std::ostream& err,
                 std::chrono::milliseconds timeLimit) {
    const int size = args.size() == 3 ? ParseSize(args[2]) : 0;
    if (size == 0) {
        err << "用法: ofdservice thumbnail FILE OUT.png SIZE（1 到 " << kMaxThumbnailSize
            << " 像素）\n";
        return 2;
    }
    const std::string& input = args[0];
    const std::filesystem::path output = args[1];
    std::error_code ec;
    const std::uintmax_t fileBytes = std::filesystem::file_size(input, ec);
    std::ifstream in(input, std::ios::binary);
    if (ec || !std::filesystem::is_regular_file(input, ec) || !in) {
        err << input << ": 无法打开文件\n";
        return 1;
    }
    if (fileBytes > kMaxFileBytes) {
        err << input << ": 文件过大，不生成缩略图\n";
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string png;
    try {
        std::atomic<bool> stop{false};
        std::unique_ptr<PageSource> doc = OpenSource(bytes);
        if (doc->PageCount() < 1) throw RenderError("文档没有页面");
        doc->Budget().SetStopFlag(&stop);
        const Deadline deadline(stop, timeLimit);
        png = doc->RenderPng(0, size, size);
    } catch (const std::exception& e) {
        err << input << ": " << e.what() << "\n";
        return 1;
    }
    if (!ReplaceFile(output, png)) {
        err << "无法写入: " << output.string() << "：" << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ofd::cli
