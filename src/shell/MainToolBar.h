// The window's commands as the user reaches them: the "文件" and "帮助"
// menus, the toolbar with its zoom list and page box, and the keyboard
// shortcuts. The page and zoom commands go to the page view; every other
// command is the window's, given as a callback. Without an open document the
// page and zoom commands are off and the page box and zoom list empty.
#pragma once

#include <QObject>
#include <functional>

class PageCommands;
class QComboBox;
class QLineEdit;
class QMainWindow;
class QMenu;
class QToolButton;

class MainToolBar : public QObject {
    Q_OBJECT
  public:
    using Command = std::function<void()>;
    struct Commands {
        Command fileMenuShown;  // rebuilds "最近打开"
        Command open, print, verify, preferences, pdf, images, sheet, quit;
        Command website, about;
        Command closeTab, nextTab;
        Command find, findNext, findPrevious;
        Command zoomChosen;  // an entry of the zoom list was chosen
        std::function<void(bool shown)> showInvoicePanel, showSidePanel;
    };

    // Adds the menus, the toolbar and the shortcuts to `window`.
    MainToolBar(QMainWindow& window, PageCommands& view, Commands commands);

    // The page and zoom commands on or off as a document is open or not.
    void UpdateViewCommands(bool documentOpen);
    // Sets the zoom list without it counting as the user's choice.
    void SetZoomIndex(int index);

    QMenu* RecentMenu() const { return m_recentMenu; }
    QComboBox* ZoomList() const { return m_cbxzoom; }
    QLineEdit* PageBox() const { return m_edtpage; }
    QToolButton* InvoiceButton() const { return m_invoiceButton; }
    QToolButton* SideButton() const { return m_sideButton; }

  private:
    void BuildMenus();
    void BuildToolBar();
    void BuildShortcuts();

    QMainWindow& m_window;
    PageCommands& m_view;
    Commands m_commands;
    QMenu* m_recentMenu = nullptr;
    QComboBox* m_cbxzoom = nullptr;
    QLineEdit* m_edtpage = nullptr;
    QToolButton* m_invoiceButton = nullptr;
    QToolButton* m_sideButton = nullptr;
};
