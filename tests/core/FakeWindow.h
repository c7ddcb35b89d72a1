// The main window as plain data, for the core's window-facing code: tab sheets
// in order with their views, the zoom list, the page indicator, the messages
// shown, the last document each view was given and, through the tabs' page
// hooks, the pages asked to be shown.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ReaderWindow.h"
#include "tabs/DocumentTabs.h"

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
    void ActivateSheet(const std::string& key) override {
        if (Find(key) != sheets.end()) active = key;
    }
    void AddOpeningSheet(const std::string& caption, const std::string& openingKey) override {
        sheets.push_back({caption, openingKey, nullptr});
        active = openingKey;
    }
    BrowserView* OpenSheetView(const std::string& openingKey, const std::string& tabKey) override {
        auto it = Find(openingKey);
        if (it == sheets.end()) return nullptr;
        it->key = tabKey;
        it->view = reinterpret_cast<BrowserView*>(++m_nextView);
        if (active == openingKey) active = tabKey;
        return it->view;
    }
    // The tab control after closing `key`: the tab before it becomes active,
    // or the new first one when the first was closed.
    void RemoveSheet(const std::string& key) override {
        auto it = Find(key);
        if (it == sheets.end()) return;
        const bool wasActive = active == key;
        const auto at = static_cast<std::size_t>(it - sheets.begin());
        sheets.erase(it);
        if (wasActive) active = sheets.empty() ? "" : sheets[at == 0 ? 0 : at - 1].key;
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

    // The tabs' page hooks, recording each page asked for, then doing what
    // the test set in showPage and showFailure.
    DocumentTabs::PageShown Shown() {
        return {[this](const std::string& tabKey, int zoomIndex) {
                    pagesAsked.emplace_back(tabKey, zoomIndex);
                    if (showPage) showPage(tabKey, zoomIndex);
                },
                [this](const std::string& tabKey) {
                    if (showFailure) showFailure(tabKey);
                }};
    }

    // A sheet with its view at once, as a finished opening leaves it.
    BrowserView* AddSheet(const std::string& caption, const std::string& tabKey) {
        AddOpeningSheet(caption, tabKey);
        return OpenSheetView(tabKey, tabKey);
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
    std::vector<std::pair<std::string, int>> pagesAsked;  // (tab key, zoom index)
    // What the page hooks do besides recording: the page view, when a test has one.
    std::function<void(const std::string&, int)> showPage;
    std::function<void(const std::string&)> showFailure;

  private:
    std::vector<Sheet>::iterator Find(const std::string& key) {
        return std::find_if(sheets.begin(), sheets.end(),
                            [&](const Sheet& s) { return s.key == key; });
    }
    std::vector<Sheet>::const_iterator Find(const std::string& key) const {
        return std::find_if(sheets.begin(), sheets.end(),
                            [&](const Sheet& s) { return s.key == key; });
    }

    std::uintptr_t m_nextView = 0x1000;
};

}  // namespace coretest
