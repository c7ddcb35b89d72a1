// "侧边栏": beside the page, the active document's page thumbnails (from the
// page images the reader fetches for printing, a long document's only when a
// print or export has fetched them; the current page marked, a
// click goes to the page) and, when the document has one, its outline ("目录":
// an OFD's Outlines, a PDF's bookmarks) as a tree whose entries go to their
// pages. A service that does not offer the outline leaves the tab away.
#pragma once

#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "find/Outline.h"
#include "tabs/TabData.h"

class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

class SidePanel : public QTabWidget {
    Q_OBJECT
  public:
    // What the panel asks of the window; each `done` runs on the main thread.
    struct Sources {
        // Fetches the tab's page images into its record.
        std::function<void(const std::string& tabKey, std::function<void()> done)> fillPageImages;
        // Asks the service for the tab's outline: its XML, "" when there is none
        // or it could not be had.
        std::function<void(const std::string& tabKey, std::function<void(std::string xml)> done)>
            fetchOutline;
        // Goes to page `page` of the active tab.
        std::function<void(std::int32_t page)> goToPage;
    };
    explicit SidePanel(Sources sources, QWidget* parent = nullptr);
    ~SidePanel() override;

    // Shows `record` (the active tab; nullopt for none), fetching what it
    // lacks once; the panel asks to be shown again (Changed) when it comes.
    void Show(const std::optional<__TabData>& record);

    QListWidget* Thumbnails() const { return m_thumbnails; }
    QTreeWidget* Outline() const { return m_outline; }

  signals:
    // Something fetched has come: show the active tab again.
    void Changed();

  private:
    void ShowThumbnails(const __TabData& record);
    void DecodeSomeThumbnails();
    void ShowOutline(const std::string& tabKey, std::int32_t pageCount);
    void HideOutline();
    void AddEntries(QTreeWidgetItem* parent, const std::vector<findtext::OutlineEntry>& entries);

    Sources m_sources;
    QListWidget* m_thumbnails;
    QTreeWidget* m_outline;
    std::string m_shownKey;          // the tab whose thumbnails are listed
    Shared<PageList> m_shownImages;  // and the page images they come from
    std::string m_outlineKey;        // the tab whose outline the tree holds
    std::set<std::string> m_imagesAsked;
    std::map<std::string, std::optional<std::string>> m_outlines;  // nullopt: being fetched
    // Page images not decoded into thumbnails yet, a few per turn of the
    // event loop so that a long document does not hold the window.
    std::vector<std::int32_t> m_undecoded;
    QTimer m_decoder;
};
