// "关于": the program's name and version.
#pragma once

#include <QDialog>

struct AppState;
class QLabel;

class TfrmAbout : public QDialog {
    Q_OBJECT
  public:
    TfrmAbout(const AppState& app, QWidget* parent = nullptr);

    QLabel* Version() const { return m_lblVersion; }

  private:
    QLabel* m_lblVersion;
};
