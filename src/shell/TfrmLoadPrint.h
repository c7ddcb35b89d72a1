// The waiting box of printing and image conversion: a small borderless box that
// the user can drag, shown while the tab's page images load, closed by the
// loader's WM_PRINTLOADED however the loading ended (accepted), or by the user
// with "取消" or Escape (rejected): then nothing is printed or written.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TfrmLoadPrint : public QDialog {
    Q_OBJECT
  public:
    // `mode` 1 prints, 2 converts to images. `start` begins the loading when
    // the box is shown; it receives the box to send WM_PRINTLOADED to.
    TfrmLoadPrint(int mode, std::function<void(TfrmLoadPrint*)> start, QWidget* parent = nullptr);

    QLabel* Text() const { return m_Label1; }
    QPushButton* CancelButton() const { return m_cancel; }

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int m_mode;
    std::function<void(TfrmLoadPrint*)> m_start;
    bool m_started = false;
    QLabel* m_Label1;
    QPushButton* m_cancel;
};
