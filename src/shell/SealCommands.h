// The seal verdicts as the window shows them: "验证" (the active tab's seal
// dialog, after a lookup when one is needed), the verdict line in the status
// bar, each tab's verdict bar once its lookup has ended, the dialog opened at
// a seal (from the bar or a click on its stamp), and the trust anchors
// changing (every open tab's seal asked again).
#pragma once

#include <QObject>
#include <string>

class QLabel;
class QMainWindow;
class ReaderSession;
class TabSheets;
struct SealAnswer;
struct ViewBox;

class SealCommands : public QObject {
    Q_OBJECT
  public:
    // Adds the verdict line to `window`'s status bar.
    SealCommands(QMainWindow& window, ReaderSession& session, TabSheets& sheets);

    // "验证": the active tab's seal answer; a lookup it needs runs on a loader.
    void VerifyActiveTab();
    // The tab's page view exists: its seal is being looked up by its loaders.
    void LookupStarted(const std::string& tabKey);
    // The tab's seal lookup has ended: its bar, the verdict line and, for
    // the tab in front, the dialog that "验证" waited for.
    void LookupEnded(const std::string& tabKey);
    // The dialog at seal `seal` of the tab ("查看详情").
    void ShowSealOf(const std::string& tabKey, int seal);
    // The dialog of the seal whose stamp is at (`x`, `y`) of the tab's view,
    // when one is there.
    void ShowSealAt(const std::string& tabKey, const ViewBox& view, double x, double y);
    // The trust anchors changed: every open tab's seal is asked again.
    void TrustChanged();
    // The active tab's seal verdict in the status bar.
    void ShowVerdictLine();

  private:
    // The seal dialog (or what stands for it); a certificate trusted there
    // has every open tab's seal asked again.
    void ShowSeal(const SealAnswer& answer);
    void AskAgain(const std::string& tabKey);

    QMainWindow& m_window;
    ReaderSession& m_session;
    TabSheets& m_sheets;
    QLabel* m_verdictLine = nullptr;
};
