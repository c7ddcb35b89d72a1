// What the core asks of the main window: the tab control with its browser
// views, the zoom list, the page indicator and message boxes. The Qt window
// implements it; headless tests implement it with plain data. Every call is
// made on the main thread.
#pragma once

#include <string>
#include <vector>

#include "view/PageGeometry.h"

class BrowserView;

class ReaderWindow {
  public:
    virtual ~ReaderWindow() = default;

    // The component names of the tab sheets, in tab order: the tab key of a
    // document's sheet, the opening key of a sheet still opening.
    virtual std::vector<std::string> SheetKeys() const = 0;
    // The active sheet's key; "" when there is none.
    virtual std::string ActiveTabKey() const = 0;
    virtual void ActivateSheet(const std::string& key) = 0;
    // Adds a tab sheet captioned `caption` under `openingKey` at the end, makes
    // it active and shows on it that the document is being opened ("正在打开…").
    // Closing it cancels the opening.
    virtual void AddOpeningSheet(const std::string& caption, const std::string& openingKey) = 0;
    // The opening succeeded: the sheet takes the name `tabKey` and a new browser
    // view in place of the opening notice. The view reports its creation later,
    // naming `tabKey` (the browser-created message). The sheet owns the view.
    virtual BrowserView* OpenSheetView(const std::string& openingKey,
                                       const std::string& tabKey) = 0;
    // Removes a sheet that holds no document (a failed or needless opening).
    virtual void RemoveSheet(const std::string& key) = 0;
    // Closes the view's browser at once and destroys the view.
    virtual void DestroyView(BrowserView* view) = 0;
    // Shows `html` in the view as its main document.
    virtual void LoadPage(BrowserView* view, const std::string& html) = 0;
    // The view's size and its screen's density, which a page is laid out for.
    virtual ViewBox ViewSize(const BrowserView* view) const = 0;

    // The zoom list's index; setting it does not re-show anything.
    virtual int ZoomListIndex() const = 0;
    virtual void SetZoomListIndex(int index) = 0;
    virtual void SetPageIndicator(const std::string& text) = 0;

    virtual void ShowMessage(const std::string& text) = 0;
};
