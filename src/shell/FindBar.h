// The find bar under the toolbar (Ctrl+F): Enter and F3 go to the next match
// in the active document, Shift+Enter and Shift+F3 to the one before, turning
// the page that holds it; every match on the shown page is highlighted and the
// current one marked; "第 n / m 处" or "未找到" says where the search stands;
// Esc closes the bar and takes the highlights away.
//
// The highlights are an SVG group added to the shown page by a script, in the
// page's own coordinates, so zoom and rotation carry them along; a page shown
// anew (turned, zoomed) gets them again.
#pragma once

#include <QToolBar>
#include <cstdint>
#include <functional>

#include "find/FindSession.h"

class BrowserView;
class QLabel;
class QLineEdit;

class FindBar : public QToolBar {
    Q_OBJECT
  public:
    // Turns the active tab to page `page`.
    using GoToPage = std::function<void(std::int32_t page)>;

    // The search itself is `find`'s; the bar types, shows and marks.
    FindBar(findtext::FindSession& find, GoToPage goToPage, QWidget* parent = nullptr);
    ~FindBar() override;

    // Shows the bar with its text selected for typing.
    void Open();
    // Hides the bar and takes the highlights off the shown page.
    void Close();
    // The next (or previous) match of the typed text.
    void Step(bool forward);
    // Another tab has become the active one.
    void ActiveTabChanged();
    // `view` has shown a page: its matches go on it when it is the active
    // tab's and a search is on.
    void PageShown(BrowserView* view);

    QLineEdit* Edit() const { return m_edit; }
    QLabel* Status() const { return m_status; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Draws `shown`'s marks into its view, over what was marked before.
    void Mark(const findtext::PageMarks& shown);

    findtext::FindSession& m_find;
    GoToPage m_goToPage;
    QLineEdit* m_edit;
    QLabel* m_status;
};
