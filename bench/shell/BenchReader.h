// The reader's window for the window benches: a program folder of its own,
// pointed at a service, and a window that opens documents and waits for their
// first page.
#pragma once

#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "BrowserView.h"
#include "EventWait.h"
#include "PageProfile.h"
#include "TfrmMain.h"

// Makes `folder` afresh as a program folder with the built modules, its own
// cache, pointed at the service at `serviceBase`; returned with its "/".
inline std::string BenchProgramFolder(const std::filesystem::path& folder,
                                      const std::string& serviceBase) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* module : {"aeslib.so", "httplib.so", "httpcurl.so"})
        std::filesystem::create_symlink(std::string(LQ_PROGRAM_DIR) + module, folder / module);
    std::ofstream(folder / "SERVER.INI") << "[CONNECT]\r\nREQURL=" << serviceBase << "\r\n";
    return folder.string() + "/";
}

class BenchReader {
  public:
    explicit BenchReader(const std::string& folder) : m_window(folder, "", m_profile) {
        if (!m_window.StartUp()) throw std::runtime_error("the reader did not start");
        m_window.resize(1280, 900);
        m_window.show();
    }
    // Opens `file`; the milliseconds on `clock` until its first page is shown.
    // `opened` runs once the tab has its view.
    double OpenAndShow(const std::string& file, const QElapsedTimer& clock,
                       const std::function<void()>& opened = {}) {
        m_window.Tabs().OpenFile(file);
        QWidget* sheet = m_window.TabControl()->currentWidget();
        BrowserView* view = nullptr;
        if (!WaitUntil([&] { return (view = sheet->findChild<BrowserView*>()) != nullptr; },
                       120000))
            throw std::runtime_error("the document never opened");
        if (opened) opened();
        QSignalSpy shown(view, &BrowserView::DocumentShown);
        if (!WaitUntil([&] { return shown.count() > 0; }, 60000))
            throw std::runtime_error("the page never showed");
        return clock.nsecsElapsed() / 1e6;
    }
    // The same, timed from this call.
    double OpenAndShow(const std::string& file, const std::function<void()>& opened = {}) {
        QElapsedTimer clock;
        clock.start();
        return OpenAndShow(file, clock, opened);
    }
    void CloseAll() {
        while (m_window.TabControl()->count() > 0) m_window.pgreadClose(0);
        if (!WaitUntil([&] { return m_window.LoadersIdle(); }, 120000))
            throw std::runtime_error("the loaders never finished");
    }

  protected:
    PageProfile m_profile;
    TfrmMain m_window;
};
