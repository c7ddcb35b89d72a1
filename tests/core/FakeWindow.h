// The main window as plain data, for the core's window-facing code: tab sheets
// in order with their views, the zoom list, the page indicator, the messages
// shown, and the last document each view was given.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ReaderWindow.h"

namespace coretest {

class FakeWindow : public ReaderWindow {
  public:
    struct Sheet {
        std::string caption, key;
        BrowserView* view;
    };

    std::vector<std::string> SheetKeys() const override {
        std::vector<std::string> keys;
        for (const Sheet& s : sheets) keys.push_back(s.key);
        return keys;
    }
    std::string ActiveTabKey() const override { return active; }
    void ActivateSheet(const std::string& tabKey) override { active = tabKey; }
    BrowserView* AddSheet(const std::string& caption, const std::string& tabKey) override {
        auto* view = reinterpret_cast<BrowserView*>(++m_nextView);
        sheets.push_back({caption, tabKey, view});
        active = tabKey;
        return view;
    }
    void DestroyView(BrowserView* view) override { destroyed.push_back(view); }
    void LoadPage(BrowserView* view, const std::string& html) override {
        shown[view] = html;
        ++loads;
    }
    ViewBox ViewSize(const BrowserView*) const override { return viewBox; }
    int ZoomListIndex() const override { return zoom; }
    void SetZoomListIndex(int index) override { zoom = index; }
    void SetPageIndicator(const std::string& text) override { indicator = text; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    // The tab control after closing `key`: the tab before it becomes active,
    // or the new first one when the first was closed.
    void RemoveSheet(const std::string& key) {
        auto it = std::find_if(sheets.begin(), sheets.end(),
                               [&](const Sheet& s) { return s.key == key; });
        const auto at = static_cast<std::size_t>(it - sheets.begin());
        sheets.erase(it);
        active = sheets.empty() ? "" : sheets[at == 0 ? 0 : at - 1].key;
    }
    BrowserView* ViewOf(const std::string& key) const {
        for (const Sheet& s : sheets)
            if (s.key == key) return s.view;
        return nullptr;
    }

    std::vector<Sheet> sheets;
    std::string active;
    std::vector<BrowserView*> destroyed;
    std::map<BrowserView*, std::string> shown;
    int loads = 0;
    int zoom = 0;
    ViewBox viewBox{1280, 800, 96};
    std::string indicator = "1/1";
    std::vector<std::string> messages;

  private:
    std::uintptr_t m_nextView = 0x1000;
};

}  // namespace coretest
