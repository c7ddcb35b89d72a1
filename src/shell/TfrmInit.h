// The splash window of the start: progress and status while the update check
// runs, the prompt when a newer version is offered, then the service address,
// starting the bundled local service when the address is local and silent.
// Three one-shot timers step through it so that the window paints between the
// steps; the update request runs on a thread of its own, so an unreachable
// upgrade server never freezes the splash. Accepted: the start goes on;
// rejected: the updater was started and the program ends.
#pragma once

#include <QDialog>
#include <QTimer>

struct AppState;
class QLabel;
class QProgressBar;

class TfrmInit : public QDialog {
    Q_OBJECT
  public:
    TfrmInit(AppState& app, QWidget* parent = nullptr);

    QLabel* Status() const { return m_lbl; }
    QProgressBar* Progress() const { return m_pb; }

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {}  // Escape does not skip the start

  private:
    void tmrTimer();
    void tmrUpgradeTimer();
    void UpdateChecked(const QString& offeredVersion);
    void NormalStart();
    void tmrControlTimer();
    void Step(int progress, const char* status = nullptr);

    AppState& m_app;
    QLabel* m_lbl;
    QProgressBar* m_pb;
    QTimer m_tmr, m_tmrUpgrade, m_tmrControl;
};
