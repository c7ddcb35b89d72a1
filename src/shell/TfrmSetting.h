// "首选项": the zoom step with which documents open. "确定" stores it in
// lqread.ini and in m_ZoomIndex; tabs already open keep their zoom.
#pragma once

#include <QDialog>

struct AppState;
class QComboBox;

class TfrmSetting : public QDialog {
    Q_OBJECT
  public:
    TfrmSetting(AppState& app, QWidget* parent = nullptr);

    QComboBox* ZoomMode() const { return m_ComboBox2; }
    void btnOKClick();

  private:
    AppState& m_app;
    QComboBox* m_ComboBox2;
};
