#include "ThumbnailCommand.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "DocumentFile.h"
#include "InputFile.h"
#include "support/ReplaceFile.h"

namespace ofd::cli {
namespace {

int ParseSize(const std::string& text) {
    int size = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc{} || end != text.data() + text.size()) return 0;
    return size >= 1 && size <= kMaxThumbnailSize ? size : 0;
}

// "10秒", or milliseconds for a limit under a second.
std::string LimitText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + "秒"
                                     : std::to_string(limit.count()) + "毫秒";
}

// Raises `stop` once `limit` has passed, unless destroyed before. Work that
// does not look at the flag cannot outlast it for long: `grace` later the
// process ends with `message` on `err` and exit status 1, before anything is
// written (the output is written once the deadline is gone).
class Deadline {
  public:
    Deadline(std::atomic<bool>& stop, std::chrono::milliseconds limit, std::ostream& err,
             std::string message)
        : m_thread([this, &stop, limit, &err, message = std::move(message)] {
              std::unique_lock lock(m_mutex);
              if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
              stop.store(true, std::memory_order_relaxed);
              if (m_done.wait_for(lock, kGrace, [this] { return m_finished; })) return;
              err << message << std::endl;
              std::_Exit(1);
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
    static constexpr std::chrono::seconds kGrace{2};
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;  // last: starts once the members above exist
};

}  // namespace

std::string DrawThumbnail(const std::string& bytes, int size, const std::atomic<bool>* stop,
                          const std::function<void(const std::string&)>& log) {
    ThrowIfStopped(stop);
    OpenOptions options;
    options.stop = stop;
    const std::unique_ptr<DocumentFile> file = OpenDocument(std::string_view(bytes), log, options);
    ThrowIfStopped(stop);  // opening counts against the time as drawing does
    PageSource& doc = file->Pages();
    if (doc.PageCount() < 1) throw RenderError("文档没有页面");
    doc.Budget().SetStopFlag(stop);
    return doc.RenderPng(0, size, size);
}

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
    const std::string timeOut = input + ": 生成缩略图超过" + LimitText(timeLimit) + "的时间限制";
    std::string png;
    {
        // From the first byte read: opening and the seals count as the drawing does.
        std::atomic<bool> stop{false};
        const Deadline deadline(stop, timeLimit, err, timeOut);
        try {
            std::string why;
            const std::optional<std::string> bytes = ReadInputFile(input, why);
            if (!bytes) {
                err << input << ": " << why << "\n";
                return 1;
            }
            png = DrawThumbnail(*bytes, size, &stop, [&](const std::string& note) {
                err << input << ": " << note << "\n";
            });
        } catch (const std::bad_alloc&) {
            err << input << ": 内存不足\n";
            return 1;
        } catch (const std::exception& e) {
            err << (stop.load() ? timeOut : input + ": " + e.what()) << "\n";
            return 1;
        }
    }
    if (!ReplaceFile(output, png)) {
        err << "无法写入: " << output.string() << "：" << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ofd::cli
